/*
 * Reads the remote configuration, writes its cache form and answers lookups with built-in
 * fallbacks. The all() lists of Flags, Copy and Links drive both directions: a key missing from
 * them is neither read nor written. Values that fail a check are simply not stored, so flag(),
 * text() and link() then fall back as if the document had not named them. describeJson() renders a
 * JSON value as one line of text, separately from that path.
 */
#include "models/RemoteConfig.h"

#include "models/ProductLinks.h"

#include <QUrl>
#include <cmath>

namespace wavorly {

namespace Flags {
QStringList all()
{
    return {QStringLiteral("podcasts"),      QStringLiteral("recordings"),          QStringLiteral("liveRecording"),
            QStringLiteral("scheduledRecordings"), QStringLiteral("micRecording"), QStringLiteral("uploads"),
            QStringLiteral("alarms"),        QStringLiteral("sonosCast"),           QStringLiteral("hlsPrefetch"),
            QStringLiteral("remoteControl")};
}
} // namespace Flags

namespace Copy {
QStringList all() { return {QStringLiteral("about.tagline"), QStringLiteral("about.notice")}; }

// No value means an unknown key, as opposed to a known one with its own default; text() turns the
// former into an empty string.
std::optional<QString> builtInDefault(const QString &key)
{
    if (key == u"about.tagline")
        return QStringLiteral("An audio player with a focus on internet radio.");
    if (key == u"about.notice")
        return QString();
    return std::nullopt;
}
} // namespace Copy

namespace Links {
QStringList all() { return {QStringLiteral("privacy"), QStringLiteral("terms"), QStringLiteral("support")}; }

std::optional<QString> builtInDefault(const QString &key)
{
    if (key == u"privacy")
        return QString::fromUtf8(build::privacyUrl);
    if (key == u"terms")
        return QString::fromUtf8(build::termsUrl);
    if (key == u"support")
        return QString();
    return std::nullopt;
}

// Only the schemes named here pass, compared without regard to case. "mailto:a@b" passes since its
// path is "a@b"; a text without a scheme or an http URI without a host is refused.
bool isAllowed(const QString &text)
{
    const QUrl uri(text, QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().isEmpty())
        return false;
    const QString scheme = uri.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !uri.host().isEmpty();
    if (scheme == u"mailto")
        return uri.path().contains(u'@');
    return false;
}
} // namespace Links

namespace {

// Keeps the entries of `member` whose key is known and whose value is a string passing `accept`.
QMap<QString, QString> readTexts(const QJsonValue &member, const QStringList &known,
                                 bool (*accept)(const QString &) = nullptr)
{
    QMap<QString, QString> out;
    if (!member.isObject())
        return out;
    const QJsonObject object = member.toObject();
    for (const QString &key : known) {
        const QJsonValue v = object.value(key);
        if (v.isString() && (!accept || accept(v.toString())))
            out.insert(key, v.toString());
    }
    return out;
}

// Walks the order list rather than the map, so members come out in the fixed order of all() and
// not sorted by key.
json::Value textsJson(const QMap<QString, QString> &texts, const QStringList &order)
{
    json::Object out;
    for (const QString &key : order)
        if (const auto it = texts.constFind(key); it != texts.cend())
            out.add(key, *it);
    return out;
}

} // namespace

std::optional<RemoteConfig> RemoteConfig::fromJson(const QJsonObject &object, std::optional<QDateTime> fetchedAt)
{
    // Only a whole number above 1 rejects the document; a missing schemaVersion or one of another
    // type is read as the known schema.
    const QJsonValue schema = object.value(QStringLiteral("schemaVersion"));
    if (json::isIntegerLiteral(schema) && schema.toInteger() > 1)
        return std::nullopt;

    RemoteConfig config;
    const QJsonValue flags = object.value(QStringLiteral("flags"));
    if (flags.isObject()) {
        const QJsonObject map = flags.toObject();
        // A flag that is not a boolean is left out instead of stored as false, because flag()
        // treats an absent one as on.
        for (const QString &name : Flags::all())
            if (const QJsonValue v = map.value(name); v.isBool())
                config.flags.insert(name, v.toBool());
    }
    config.copy = readTexts(object.value(QStringLiteral("copy")), Copy::all());
    config.links = readTexts(object.value(QStringLiteral("links")), Links::all(), &Links::isAllowed);

    const QJsonValue ttl = object.value(QStringLiteral("ttlSeconds"));
    // The fraction is cut first, then the limits apply: 90.7 gives 90 seconds, 59.9 becomes 59 and
    // keeps the default of 900, and a huge number is capped at longestTtl. Capping while still a
    // double keeps the conversion to qint64 in range.
    if (ttl.isDouble()) {
        const double seconds = std::trunc(json::realValue(ttl));
        if (seconds >= double(shortestTtl.count()))
            config.ttl = std::chrono::seconds(qint64(std::min(seconds, double(longestTtl.count()))));
    }
    config.version = VersionGate::fromJson(object.value(QStringLiteral("version")));
    config.theme = ThemeOverride::fromJson(object.value(QStringLiteral("theme")));
    config.nav = NavConfig::fromJson(object.value(QStringLiteral("nav")));
    config.fetchedAt = fetchedAt ? *fetchedAt : QDateTime::currentDateTime();
    return config;
}

// Writes the values after checking, so ttlSeconds is the limited one. fetchedAt is not part of the
// result: whoever reads the cache back must pass the original time to fromJson(), or the document
// counts as fetched just now.
json::Value RemoteConfig::toJson() const
{
    json::Object flagMembers;
    for (const QString &name : Flags::all())
        if (const auto it = flags.constFind(name); it != flags.cend())
            flagMembers.add(name, *it);
    return json::Object()
        .add(QStringLiteral("schemaVersion"), 1)
        .add(QStringLiteral("flags"), flagMembers)
        .addIf(!copy.isEmpty(), QStringLiteral("copy"), textsJson(copy, Copy::all()))
        .addIf(!theme.isEmpty(), QStringLiteral("theme"), theme.toJson())
        .addIf(!nav.isDefault(), QStringLiteral("nav"), nav.toJson())
        .addIf(!links.isEmpty(), QStringLiteral("links"), textsJson(links, Links::all()))
        .add(QStringLiteral("ttlSeconds"), qint64(ttl.count()))
        .add(QStringLiteral("version"), version.toJson())
        .value();
}

// The limit itself counts as stale: with a ttl of 900, an age of 899,999 ms is fresh and 900,000
// ms is not. Without a fetch time the age is unknown, so the answer is stale. longestTtl keeps the
// multiplication far below the qint64 limit.
bool RemoteConfig::isStale(const QDateTime &now) const
{
    if (!fetchedAt)
        return true;
    return fetchedAt->msecsTo(now) >= qint64(ttl.count()) * 1000;
}

// The default of true covers names outside Flags::all() as well, so a misspelt name reads as on.
bool RemoteConfig::flag(const QString &name) const { return flags.value(name, true); }

QString RemoteConfig::text(const QString &key) const
{
    if (const auto it = copy.constFind(key); it != copy.cend())
        return *it;
    return Copy::builtInDefault(key).value_or(QString());
}

QString RemoteConfig::link(const QString &key) const
{
    if (const auto it = links.constFind(key); it != links.cend())
        return *it;
    return Links::builtInDefault(key).value_or(QString());
}

namespace {

// Appends to one string while recursing through objects and arrays. Strings are written without
// quotes or escapes, so the text is for reading and cannot be parsed back.
void describe(const json::Value &value, QString &out)
{
    if (value.isObject()) {
        out += u'{';
        bool first = true;
        for (const auto &[key, member] : value.members()) {
            // exchange() returns the old value and clears the flag, so the separator is skipped
            // before the first member only.
            if (!std::exchange(first, false))
                out += QStringLiteral(", ");
            out += key + QStringLiteral(": ");
            describe(member, out);
        }
        out += u'}';
        return;
    }
    if (value.isArray()) {
        out += u'[';
        bool first = true;
        for (const json::Value &item : value.items()) {
            if (!std::exchange(first, false))
                out += QStringLiteral(", ");
            describe(item, out);
        }
        out += u']';
        return;
    }
    const QJsonValue scalar = value.toQJson();
    switch (scalar.type()) {
    case QJsonValue::String:
        out += scalar.toString();
        break;
    case QJsonValue::Bool:
        out += scalar.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::Double:
        if (json::isIntegerLiteral(scalar)) {
            out += QString::number(scalar.toInteger());
        } else {
            // Whole values below 1e15 get one decimal; others use the short format with six
            // significant digits, so 0.25 stays "0.25" and 1234.5678 becomes "1234.57".
            const double d = scalar.toDouble();
            // Reals keep a fraction part in the text, as 8.0.
            out += d == std::trunc(d) && std::fabs(d) < 1e15 ? QString::number(d, 'f', 1) : QString::number(d);
        }
        break;
    default:
        out += QStringLiteral("null");
    }
}

} // namespace

QString describeJson(const json::Value &value)
{
    QString out;
    describe(value, out);
    return out;
}

} // namespace wavorly
