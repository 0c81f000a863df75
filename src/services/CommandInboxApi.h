#pragma once
// The wire side of this device's command inbox on the API server: the long poll that reports the device
// and fetches its commands, the acknowledgement of one command, and the update of the device's record.

#include "core/ApiBase.h"

#include <QJsonObject>
#include <QList>
#include <optional>

namespace wavorly {

// What each poll tells the server about this device; made afresh for every poll.
struct DeviceReport
{
    QString deviceId;
    QString name;
    QString platform;
    std::optional<QString> appVersion; // none until the app version is known
    json::Value state;                 // the playback snapshot, keys in their fixed order
};

struct InboxCommand
{
    QString id;
    QString kind; // "play", "stop", "set_volume"; anything else is refused by the service
    QJsonObject payload;
    QString source = QStringLiteral("api");

    // The station's name of a "play" whose item carries a station; none otherwise.
    std::optional<QString> stationName() const;
    static InboxCommand fromJson(const QJsonObject &object);
    bool operator==(const InboxCommand &) const = default;
};

struct PollResult
{
    QString remoteControl = QStringLiteral("unset"); // the server's consent text, as sent
    QString name;                                     // this device's name on the server; this build's label when missing
    QList<InboxCommand> commands;
    qint64 alarmsRevision = 0; // milliseconds since the epoch

    static PollResult fromJson(const QJsonObject &object);
};

// The server refused an acknowledgement for good (a 4xx that retrying cannot change, or an id that no
// path can carry): sending it again would only hold up every later poll. The text stays "HTTP <code>".
class InboxAckRejected : public ApiException
{
public:
    using ApiException::ApiException;
};

class CommandInboxApi : public ApiBase
{
public:
    static constexpr std::chrono::seconds kTimeout{40};
    // How long the server may hold a poll with nothing to deliver; below the client's timeout.
    static constexpr int kWaitSeconds = 25;

    CommandInboxApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    QCoro::Task<PollResult> poll(DeviceReport report) const;
    QCoro::Task<void> ack(QString commandId, QString deviceId, bool ok, std::optional<QString> error) const;
    QCoro::Task<void> updateDevice(QString deviceId, std::optional<QString> name,
                                   std::optional<QString> remoteControl) const;

    static QByteArray pollBody(const DeviceReport &report);
};

} // namespace wavorly
