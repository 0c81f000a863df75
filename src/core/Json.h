#pragma once
// Strict readers and an ordered writer for JSON. Readers fail with a JsonError that names the key;
// the writer keeps members in the order they were added, because some documents fix their key order.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace wavorly::json {

class JsonError : public std::runtime_error
{
public:
    explicit JsonError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Parses a whole document; fails on a syntax error or when the top level has another kind.
// Reals with an integral value (128.0) reach the QJsonValue one step away from zero so that they stay
// reals: read numbers through ObjectReader (or realValue), never with QJsonValue::toInt()/toDouble().
QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
QJsonValue parseValue(const QByteArray &bytes);

// Name of a value's JSON type for error texts ("string", "integer", "number", ...).
QString typeName(const QJsonValue &value);

double realValue(const QJsonValue &value);
// A real as the readers above keep it: a whole value one step away from zero, so that Qt holds it as a
// real and Value writes it back as one ("40.0").
QJsonValue realJson(double d);

// True when the value came from an integer literal. Qt itself stores 128.0 as an integer, so this holds
// only for values read through parseValue/parseObject/parseArray, which keep such reals apart.
bool isIntegerLiteral(const QJsonValue &value);

// ISO-8601 date-time; times with an offset or "Z" become UTC, times without one stay local.
std::optional<QDateTime> parseDateTime(const QString &text);
// ISO-8601 with milliseconds, always in UTC with "Z" (local times are converted).
QString formatDateTime(const QDateTime &dateTime);

// Reads one JSON object: missing or null takes the default, any other wrong type throws.
class ObjectReader
{
public:
    ObjectReader(const QJsonObject &object, QString context);

    const QJsonObject &object() const { return object_; }
    bool isAbsent(const QString &key) const; // missing or null

    QString text(const QString &key, const QString &fallback = {}) const;
    std::optional<QString> optionalText(const QString &key) const;
    QString requiredText(const QString &key) const;

    // JSON integer literals only; 128.0 fails.
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    // Any JSON number, truncated toward zero.
    qint64 number(const QString &key, qint64 fallback = 0) const;
    std::optional<qint64> optionalNumber(const QString &key) const;
    std::optional<double> optionalReal(const QString &key) const;

    bool boolean(const QString &key, bool fallback = false) const;
    std::optional<bool> optionalBoolean(const QString &key) const;

    // Lenient: a text that does not parse counts as absent; a non-text value still fails.
    std::optional<QDateTime> lenientDateTime(const QString &key) const;
    // Strict: a text that does not parse fails.
    std::optional<QDateTime> strictDateTime(const QString &key) const;
    QDateTime requiredDateTime(const QString &key) const;

    std::optional<QJsonArray> optionalArray(const QString &key) const;
    std::optional<QJsonObject> optionalObject(const QString &key) const;
    QJsonObject requiredObject(const QString &key) const;
    QStringList textList(const QString &key) const; // every entry must be a string

    [[noreturn]] void fail(const QString &key, const QString &expected) const;

private:
    QJsonObject object_;
    QString context_;
};

// A JSON value whose objects keep their members in insertion order.
class Value
{
public:
    using Member = std::pair<QString, Value>;

    Value() : scalar_(QJsonValue::Null) {}
    Value(std::nullptr_t) : scalar_(QJsonValue::Null) {}
    Value(bool b) : scalar_(b) {}
    Value(int i) : scalar_(qint64(i)) {}
    Value(qint64 i) : scalar_(i) {}
    Value(double d) : scalar_(d) {}
    Value(const QString &s) : scalar_(s) {}
    Value(const char16_t *s) : scalar_(QString::fromUtf16(s)) {}
    // Reals the reader kept apart (40.0 from parseValue) come back whole and are written as reals.
    Value(const QJsonValue &v);
    template <typename T> Value(const std::optional<T> &o) : Value(o ? Value(*o) : Value(nullptr)) {}

    // A number the reader must see as a real: 12.0 is written "12.0", where a plain double gives "12".
    static Value real(double d);
    static Value array(std::vector<Value> items);
    static Value array(const QStringList &texts);
    static Value object(std::vector<Member> members);

    bool isObject() const { return kind_ == Kind::Object; }
    bool isArray() const { return kind_ == Kind::Array; }
    const std::vector<Member> &members() const { return members_; }
    const std::vector<Value> &items() const { return items_; }

    QByteArray toJson() const;
    // Two blanks per level, ": " between key and value; empty arrays and objects stay "[]" and "{}".
    QByteArray toPrettyJson() const;
    QJsonValue toQJson() const;
    QJsonObject toQJsonObject() const; // empty unless an object

private:
    enum class Kind { Scalar, Array, Object };
    void write(QByteArray &out, int depth = -1) const; // depth < 0: compact

    Kind kind_ = Kind::Scalar;
    QJsonValue scalar_;
    bool real_ = false;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

// Builder of an ordered object: Object().add("a", 1).add("b", u"x").
class Object
{
public:
    Object &add(const QString &key, Value value)
    {
        members_.emplace_back(key, std::move(value));
        return *this;
    }
    Object &addIf(bool condition, const QString &key, Value value)
    {
        if (condition)
            add(key, std::move(value));
        return *this;
    }
    operator Value() const { return Value::object(members_); }
    Value value() const { return Value::object(members_); }
    QByteArray toJson() const { return value().toJson(); }
    QJsonObject toQJsonObject() const { return value().toQJsonObject(); }

private:
    std::vector<Value::Member> members_;
};

} // namespace wavorly::json
