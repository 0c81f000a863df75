/*
 * Reads the update gate from JSON and writes it back, ranks an app version against it and picks
 * the store page to open. Reading drops versions that fail isVersionText, so the comparisons in
 * updateSeverity work on plain digits and dots. Store links go through two stages: storeUrlFor
 * chooses the text, openableStoreUrlFor filters it.
 */
#include "models/VersionGate.h"

#include "models/ProductLinks.h"
#include "models/RemoteConfig.h"

#include <QRegularExpression>

namespace wavorly {

bool isVersionText(const QString &text)
{
    // Each dot must be followed by digits and the group repeats at most three times, so "1." and
    // "1.2.3.4.5" both fail.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){0,3}")));
    return pattern.match(text).hasMatch();
}

int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    const qsizetype length = std::max(left.size(), right.size());
    auto component = [](const QStringList &parts, qsizetype i) -> qint64 {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const qint64 n = parts[i].toLongLong(&ok, 10);
        return ok ? n : 0;
    };
    // Components are compared as numbers from the left, and the first difference decides: "1.10"
    // is above "1.9" because 10 > 9, though as text it would sort below.
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = component(left, i);
        const qint64 y = component(right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

VersionGate VersionGate::fromJson(const QJsonValue &value)
{
    VersionGate gate;
    if (!value.isObject())
        return gate;
    const QJsonObject object = value.toObject();
    const QJsonValue stores = object.value(QStringLiteral("storeUrl"));
    if (stores.isObject()) {
        const QJsonObject map = stores.toObject();
        // The texts are kept unchecked under whatever platform name they came with; the link rule
        // is applied in openableStoreUrlFor.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().isString())
                gate.storeUrl.insert(it.key(), it.value().toString());
    }
    auto version = [&object](const QString &key) -> std::optional<QString> {
        const QJsonValue v = object.value(key);
        if (v.isString() && isVersionText(v.toString()))
            return v.toString();
        return std::nullopt;
    };
    gate.minimum = version(QStringLiteral("minimum"));
    gate.recommended = version(QStringLiteral("recommended"));
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (message.isString())
        gate.message = message.toString();
    return gate;
}

json::Value VersionGate::toJson() const
{
    std::vector<json::Value::Member> stores;
    for (auto it = storeUrl.begin(); it != storeUrl.end(); ++it)
        stores.emplace_back(it.key(), it.value());
    return json::Object()
        .addIf(minimum.has_value(), QStringLiteral("minimum"), minimum)
        .addIf(recommended.has_value(), QStringLiteral("recommended"), recommended)
        .addIf(message.has_value(), QStringLiteral("message"), message)
        .addIf(!storeUrl.isEmpty(), QStringLiteral("storeUrl"), json::Value::object(std::move(stores)))
        .value();
}

namespace {
// The names match case-sensitively. The three desktop platforms share one downloads page; another
// name has no page.
std::optional<QString> builtInStoreUrl(const QString &platform)
{
    if (platform == u"android")
        return QString::fromUtf8(build::androidStoreUrl);
    if (platform == u"macos" || platform == u"windows" || platform == u"linux")
        return QString::fromUtf8(build::downloadsUrl);
    return std::nullopt;
}
} // namespace

std::optional<QString> VersionGate::storeUrlFor(const QString &platform) const
{
    if (const auto it = storeUrl.constFind(platform); it != storeUrl.cend())
        return *it;
    return builtInStoreUrl(platform);
}

// An entry from the document that fails the link rule gives none; the built-in page is not tried
// in its place.
std::optional<QString> VersionGate::openableStoreUrlFor(const QString &platform) const
{
    const auto url = storeUrlFor(platform);
    if (url && Links::isAllowed(*url))
        return url;
    return std::nullopt;
}

UpdateSeverity updateSeverity(const VersionGate &gate, const QString &appVersion)
{
    // Without this test "1.2-beta" would compare as 1.0, since "2-beta" does not parse, and could
    // wrongly demand an update.
    if (!isVersionText(appVersion))
        return UpdateSeverity::None;
    // The minimum is tested first so that the stronger answer wins. With minimum 2.0 and
    // recommended 3.0, version 1.9 is Required, 2.0 is Recommended and 3.0 is None.
    if (gate.minimum && compareVersions(appVersion, *gate.minimum) < 0)
        return UpdateSeverity::Required;
    if (gate.recommended && compareVersions(appVersion, *gate.recommended) < 0)
        return UpdateSeverity::Recommended;
    return UpdateSeverity::None;
}

} // namespace wavorly
