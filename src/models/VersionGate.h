#pragma once
// The update gate of the remote configuration: the lowest and the recommended app version, a message and
// the store pages by platform; plus the version comparison that decides how urgent an update is.

#include "core/Json.h"

#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <optional>

namespace wavorly {

namespace UpdateSeverityNs {
Q_NAMESPACE
enum class UpdateSeverity { None, Recommended, Required };
Q_ENUM_NS(UpdateSeverity)
} // namespace UpdateSeverityNs
using UpdateSeverityNs::UpdateSeverity;

// One to four dot-separated runs of ASCII digits: "1", "1.2.3.4"; no blanks, no "v", no suffix.
bool isVersionText(const QString &text);

// -1, 0 or 1. Missing components and components that do not parse count as 0, so 1.2 equals 1.2.0.
int compareVersions(const QString &a, const QString &b);

struct VersionGate
{
    std::optional<QString> minimum;
    std::optional<QString> recommended;
    std::optional<QString> message;
    QMap<QString, QString> storeUrl; // platform name -> any text the server sent

    static VersionGate fromJson(const QJsonValue &value);
    json::Value toJson() const;

    // The document's entry for the platform, else the built-in store page, else none. The text is what
    // the server sent: hand it to an opener only through openableStoreUrlFor.
    std::optional<QString> storeUrlFor(const QString &platform) const;
    // storeUrlFor, kept only when it passes the link rule (Links::isAllowed).
    std::optional<QString> openableStoreUrlFor(const QString &platform) const;

    bool operator==(const VersionGate &) const = default;
};

UpdateSeverity updateSeverity(const VersionGate &gate, const QString &appVersion);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::VersionGate)
