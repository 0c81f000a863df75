/*
 * Turns JSON bytes into QJsonValues without losing the difference between 128 and 128.0, checks
 * types while members are read, and writes value trees back as text. Input passes through
 * keepRealsApart() before Qt parses it, so whole reals travel inside a QJsonValue slightly shifted
 * until realValue() restores them; realJson() applies the same shift to a double made in code.
 * ObjectReader builds its getters on isAbsent() and fail(), so a missing member gives an empty
 * optional, a fallback or an exception, and a wrong type throws. Value copies a parsed tree into
 * its own nodes, remembers which numbers must look real, and prints them recursively.
 */
#include "core/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <cmath>

namespace wavorly::json {

// toStdString() encodes as UTF-8, which message() relies on when it decodes what().
JsonError::JsonError(const QString &message) : std::runtime_error(message.toStdString()) {}

namespace {

// Qt stores every integral number as an integer, so the literal 128.0 would read as the integer 128.
// Real literals with an integral value are moved one step away from zero before Qt sees them, which
// keeps them reals; realValue() takes the step back. From 2^52 on every double is integral, so such
// large reals still read as integers.
constexpr double kLargestNudged = 4503599627370496.0; // 2^52

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at bytes[i], 0 when none; `real` tells whether it has a fraction or exponent.
qsizetype numberLength(const QByteArray &bytes, qsizetype i, bool &real)
{
    const qsizetype n = bytes.size(), start = i;
    real = false;
    if (i < n && bytes[i] == '-')
        ++i;
    // JSON allows no leading zeros, so a zero ends the integer part: in "012" the number found
    // here is just "0".
    if (i < n && bytes[i] == '0') {
        ++i;
    } else if (i < n && isDigit(bytes[i])) {
        while (i < n && isDigit(bytes[i]))
            ++i;
    } else {
        return 0;
    }
    if (i < n && bytes[i] == '.') {
        // A dot needs a digit after it. Returning 0 for "1." makes the caller step over one byte
        // and leave the malformed text for Qt to reject.
        if (i + 1 >= n || !isDigit(bytes[i + 1]))
            return 0;
        real = true;
        for (++i; i < n && isDigit(bytes[i]); ++i) {
        }
    }
    // An exponent alone makes a literal real, so 1e2 is treated like 100.0 and not like 100.
    if (i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        ++i;
        if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
            ++i;
        if (i >= n || !isDigit(bytes[i]))
            return 0;
        real = true;
        while (i < n && isDigit(bytes[i]))
            ++i;
    }
    return i - start;
}

// Copies the input with its whole reals shifted, leaving the other bytes as they are: [128.0, 2.5,
// 7] becomes [128.00000000000003, 2.5, 7]. It only finds strings and numbers and does not
// validate; syntax errors stay in the text for the parser.
QByteArray keepRealsApart(const QByteArray &bytes)
{
    QByteArray out;
    // Everything before this offset is already in `out`, either copied or replaced.
    qsizetype copied = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const char c = bytes[i];
        if (c == '"') {
            // Strings are skipped whole so that digits in text such as "v1.0" stay untouched. A
            // backslash takes the next byte with it, so an escaped quote does not end the string.
            // In an unterminated string i may run past n, which the loop conditions allow for.
            for (++i; i < n && bytes[i] != '"'; i += bytes[i] == '\\' ? 2 : 1) {
            }
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        bool real = false;
        const qsizetype length = numberLength(bytes, i, real);
        if (length == 0) {
            ++i;
            continue;
        }
        if (real) {
            bool ok = false;
            const double d = bytes.mid(i, length).toDouble(&ok);
            // Reals with a fraction already stay reals in Qt, and literals that overflow a double
            // are left for the parser to judge.
            if (ok && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < kLargestNudged) {
                out += QByteArrayView(bytes).sliced(copied, i - copied);
                // signbit() rather than d < 0 sends -0.0 to the negative side, so its sign
                // survives the round trip. Seventeen significant digits are needed for the text to
                // parse back to exactly this neighbouring double.
                out += QByteArray::number(std::nextafter(d, std::signbit(d) ? -INFINITY : INFINITY), 'g', 17);
                copied = i + length;
            }
        }
        i += length;
    }
    // A replacement always moves `copied` past at least one byte, so zero means nothing changed
    // and the input can be returned without a copy.
    if (copied == 0)
        return bytes;
    out += QByteArrayView(bytes).sliced(copied);
    return out;
}


} // namespace

double realValue(const QJsonValue &value)
{
    // Integer literals were never shifted, and neither were whole reals from 2^52 on that Qt holds
    // as integers, so no step is taken back for them.
    if (isIntegerLiteral(value))
        return double(value.toInteger());
    const double d = value.toDouble();
    const double back = std::nextafter(d, 0.0);
    // The step back counts only if it lands on a whole number below the limit. 128.00000000000003
    // gives 128, while 2.5 would give 2.4999999999999996 and is returned as it is. Without the
    // limit, a huge real such as 1e300 would be changed, because its neighbours are whole too.
    return back == std::trunc(back) && std::fabs(back) < kLargestNudged ? back : d;
}

QJsonValue realJson(double d)
{
    // The condition and the direction must match keepRealsApart(), since realValue() undoes both:
    // 40.0 is stored as 40.000000000000007 and read back as 40.0.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < kLargestNudged)
        return QJsonValue(std::nextafter(d, std::signbit(d) ? -INFINITY : INFINITY));
    return QJsonValue(d);
}

QJsonValue parseValue(const QByteArray &bytes)
{
    // Wrapping keeps scalars at the top level parseable with QJsonDocument.
    QJsonParseError error{};
    const QByteArray wrapped = QByteArrayLiteral("[") + keepRealsApart(bytes) + QByteArrayLiteral("\n]");
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // Wrapping would let "1, 2" or empty input through as a valid array of two or no elements, so
    // the size check is what enforces exactly one value.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw JsonError(QStringLiteral("Invalid JSON: %1")
                            .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                         : QStringLiteral("not one value")));
    return doc.array().first();
}

QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonValue value = parseValue(bytes);
    if (!value.isObject())
        throw JsonError(QStringLiteral("Expected a JSON object, got %1").arg(typeName(value)));
    return value.toObject();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const QJsonValue value = parseValue(bytes);
    if (!value.isArray())
        throw JsonError(QStringLiteral("Expected a JSON array, got %1").arg(typeName(value)));
    return value.toArray();
}

bool isIntegerLiteral(const QJsonValue &value)
{
    // QJsonValue reports the type Double for both kinds of number; only the variant it converts to
    // shows whether Qt holds a 64-bit integer.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return isIntegerLiteral(value) ? QStringLiteral("integer") : QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // The conversion comes before the year check because it can change the year:
    // 9999-12-31T23:30:00-01:00 falls in year 10000 in UTC and is refused.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toUTC();
    // An offset can push the UTC time out of the four-digit years, which ISO text cannot write back.
    if (parsed.date().year() < 1 || parsed.date().year() > 9999)
        return std::nullopt;
    return parsed;
}

QString formatDateTime(const QDateTime &dateTime)
{
    // Local times too: text without an offset means another instant on a reader in another zone.
    return dateTime.toUTC().toString(Qt::ISODateWithMs); // ends in "Z"
}

// ---- ObjectReader

ObjectReader::ObjectReader(const QJsonObject &object, QString context)
    : object_(object), context_(std::move(context))
{
}

// Never returns, so the getters use it as a guard and go on to read the value or dereference the
// optional after it. A message reads like: context: "size" must be an integer, got number.
void ObjectReader::fail(const QString &key, const QString &expected) const
{
    const QJsonValue value = object_.value(key);
    throw JsonError(QStringLiteral("%1: \"%2\" must be %3, got %4")
                        .arg(context_, key, expected, value.isUndefined() ? QStringLiteral("nothing")
                                                                          : typeName(value)));
}

bool ObjectReader::isAbsent(const QString &key) const
{
    const QJsonValue value = object_.value(key);
    return value.isUndefined() || value.isNull();
}

std::optional<QString> ObjectReader::optionalText(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isString())
        fail(key, QStringLiteral("a string"));
    return value.toString();
}

QString ObjectReader::text(const QString &key, const QString &fallback) const
{
    // The fallback replaces only a missing or null member; an empty string that is present is
    // returned as it is.
    return optionalText(key).value_or(fallback);
}

QString ObjectReader::requiredText(const QString &key) const
{
    // Checking first guarantees that the optional below holds a value, since optionalText() then
    // either returns a string or throws.
    if (isAbsent(key))
        fail(key, QStringLiteral("a string"));
    return *optionalText(key);
}

std::optional<qint64> ObjectReader::optionalInteger(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!isIntegerLiteral(value))
        fail(key, QStringLiteral("an integer"));
    return value.toInteger();
}

qint64 ObjectReader::integer(const QString &key, qint64 fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> ObjectReader::optionalReal(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isDouble())
        fail(key, QStringLiteral("a number"));
    return realValue(value);
}

std::optional<qint64> ObjectReader::optionalNumber(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isDouble())
        fail(key, QStringLiteral("a number"));
    if (isIntegerLiteral(value))
        return value.toInteger();
    // No realValue() is needed here: the shift points away from zero, so truncation removes it.
    // 128.00000000000003 gives 128 and -3.0000000000000004 gives -3.
    const double d = std::trunc(value.toDouble());
    // Out-of-range reals would make the cast undefined.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        fail(key, QStringLiteral("a number in range"));
    return qint64(d);
}

qint64 ObjectReader::number(const QString &key, qint64 fallback) const
{
    return optionalNumber(key).value_or(fallback);
}

std::optional<bool> ObjectReader::optionalBoolean(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isBool())
        fail(key, QStringLiteral("a bool"));
    return value.toBool();
}

bool ObjectReader::boolean(const QString &key, bool fallback) const
{
    return optionalBoolean(key).value_or(fallback);
}

std::optional<QDateTime> ObjectReader::lenientDateTime(const QString &key) const
{
    const auto raw = optionalText(key);
    return raw ? parseDateTime(*raw) : std::nullopt;
}

std::optional<QDateTime> ObjectReader::strictDateTime(const QString &key) const
{
    const auto raw = optionalText(key);
    if (!raw)
        return std::nullopt;
    auto parsed = parseDateTime(*raw);
    if (!parsed)
        fail(key, QStringLiteral("an ISO-8601 date-time"));
    return parsed;
}

QDateTime ObjectReader::requiredDateTime(const QString &key) const
{
    auto parsed = strictDateTime(key);
    // strictDateTime() has already thrown for text that does not parse, so an empty result here
    // means the member is missing or null.
    if (!parsed)
        fail(key, QStringLiteral("an ISO-8601 date-time"));
    return *parsed;
}

std::optional<QJsonArray> ObjectReader::optionalArray(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isArray())
        fail(key, QStringLiteral("an array"));
    return value.toArray();
}

std::optional<QJsonObject> ObjectReader::optionalObject(const QString &key) const
{
    if (isAbsent(key))
        return std::nullopt;
    const QJsonValue value = object_.value(key);
    if (!value.isObject())
        fail(key, QStringLiteral("an object"));
    return value.toObject();
}

QJsonObject ObjectReader::requiredObject(const QString &key) const
{
    auto obj = optionalObject(key);
    if (!obj)
        fail(key, QStringLiteral("an object"));
    return *obj;
}

QStringList ObjectReader::textList(const QString &key) const
{
    QStringList out;
    const auto array = optionalArray(key);
    if (!array)
        return out;
    for (const QJsonValue &entry : *array) {
        // fail() looks at the member and not the entry, so a bad entry is reported as "must be an
        // array of strings, got array".
        if (!entry.isString())
            fail(key, QStringLiteral("an array of strings"));
        out.append(entry.toString());
    }
    return out;
}

// ---- Value

Value::Value(const QJsonValue &v)
{
    if (v.isArray()) {
        kind_ = Kind::Array;
        for (const QJsonValue &item : v.toArray())
            items_.emplace_back(item);
    } else if (v.isObject()) {
        kind_ = Kind::Object;
        const QJsonObject obj = v.toObject();
        // QJsonObject iterates in its own key order, so the members follow that order and not the
        // order of the source text.
        for (auto it = obj.begin(); it != obj.end(); ++it)
            members_.emplace_back(it.key(), Value(it.value()));
    } else if (v.isDouble() && !isIntegerLiteral(v)) {
        const double d = realValue(v);
        scalar_ = QJsonValue(d);
        // Only a kept-apart whole real differs from its stored form; other reals write their fraction.
        real_ = d != v.toDouble();
    } else {
        // JSON text has no form for undefined, so it is stored as null.
        scalar_ = v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    }
}

Value Value::array(std::vector<Value> items)
{
    Value v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

Value Value::array(const QStringList &texts)
{
    std::vector<Value> items;
    items.reserve(texts.size());
    for (const QString &t : texts)
        items.emplace_back(t);
    return array(std::move(items));
}

Value Value::object(std::vector<Member> members)
{
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

Value Value::real(double d)
{
    Value v(d);
    v.real_ = true;
    return v;
}

void Value::write(QByteArray &out, int depth) const
{
    // Depth is the nesting level of this value, and a negative one is passed down unchanged to
    // keep the whole subtree compact.
    const bool pretty = depth >= 0;
    auto newline = [&](int level) {
        out += '\n';
        out += QByteArray(2 * level, ' ');
    };
    switch (kind_) {
    case Kind::Scalar: {
        // QJsonDocument does the escaping and number formatting; strip the array brackets.
        const QByteArray one = QJsonDocument(QJsonArray{scalar_}).toJson(QJsonDocument::Compact);
        const QByteArray text = one.mid(1, one.size() - 2);
        out += text;
        // Adds the suffix only where the text would otherwise read as an integer: 40 becomes 40.0,
        // while 2.5 and text with an exponent already read as reals.
        if (real_ && scalar_.isDouble() && std::isfinite(scalar_.toDouble()) && !text.contains('.') &&
            !text.contains('e') && !text.contains('E'))
            out += ".0";
        break;
    }
    case Kind::Array:
        out += '[';
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i)
                out += ',';
            if (pretty)
                newline(depth + 1);
            items_[i].write(out, pretty ? depth + 1 : -1);
        }
        if (pretty && !items_.empty())
            newline(depth);
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i)
                out += ',';
            if (pretty)
                newline(depth + 1);
            // Wrapping the key in a Value gives it the same escaping as string values.
            Value(members_[i].first).write(out);
            out += pretty ? ": " : ":";
            members_[i].second.write(out, pretty ? depth + 1 : -1);
        }
        // The closing bracket goes back to this value's own level; the check keeps an empty object
        // on one line.
        if (pretty && !members_.empty())
            newline(depth);
        out += '}';
        break;
    }
}

QByteArray Value::toJson() const
{
    QByteArray out;
    write(out);
    return out;
}

QByteArray Value::toPrettyJson() const
{
    QByteArray out;
    write(out, 0);
    return out;
}

QJsonValue Value::toQJson() const
{
    switch (kind_) {
    case Kind::Scalar:
        return scalar_;
    case Kind::Array: {
        QJsonArray array;
        for (const Value &item : items_)
            array.append(item.toQJson());
        return array;
    }
    case Kind::Object:
        return toQJsonObject();
    }
    return {};
}

QJsonObject Value::toQJsonObject() const
{
    QJsonObject obj;
    for (const Member &m : members_)
        obj.insert(m.first, m.second.toQJson());
    // insert() replaces an earlier member of the same name, so the last duplicate wins here,
    // whereas write() prints them all.
    return obj;
}

} // namespace wavorly::json
