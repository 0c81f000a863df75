#pragma once
// The configuration document that the API server hands every client: feature flags, texts, links,
// theme override, navigation, time to live and update gate. Read leniently: a member or entry of the
// wrong type, outside the known keys or failing its check is dropped on its own; only a schema newer
// than 1 rejects the whole document.

#include "core/Json.h"
#include "models/NavConfig.h"
#include "models/ThemeOverride.h"
#include "models/VersionGate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace wavorly {

namespace Flags {
QStringList all(); // the known flag names; a flag the document does not name counts as on
} // namespace Flags

namespace Copy {
QStringList all();
std::optional<QString> builtInDefault(const QString &key);
} // namespace Copy

namespace Links {
QStringList all();
std::optional<QString> builtInDefault(const QString &key);
// The link rule: an http(s) URI with a host, or a mailto URI whose path holds "@". Every URL the
// configuration can make the app open goes through it.
bool isAllowed(const QString &text);
} // namespace Links

struct RemoteConfig
{
    static constexpr std::chrono::seconds defaultTtl{900};
    static constexpr std::chrono::seconds shortestTtl{60};
    // The document sets no upper bound; this keeps time arithmetic far from overflow (about 100 years).
    static constexpr std::chrono::seconds longestTtl{3'155'760'000};

    QMap<QString, bool> flags;
    VersionGate version;
    QMap<QString, QString> copy;
    ThemeOverride theme;
    NavConfig nav;
    QMap<QString, QString> links;
    std::chrono::seconds ttl = defaultTtl;
    std::optional<QDateTime> fetchedAt;

    // None for a schema newer than this build reads. Without a fetch time, the current time.
    static std::optional<RemoteConfig> fromJson(const QJsonObject &object,
                                                std::optional<QDateTime> fetchedAt = std::nullopt);
    // The cache form.
    json::Value toJson() const;

    bool isStale(const QDateTime &now) const;
    bool flag(const QString &name) const;
    QString text(const QString &key) const;
    QString link(const QString &key) const;
};

// "{a: 1, b: [x, y]}": the one-line rendering of a cache form used in the diagnostics.
QString describeJson(const json::Value &value);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::RemoteConfig)
