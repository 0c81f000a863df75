#pragma once
// The server's copy of every alarm of every device of the user ("/api/alarms"): push one of this
// device's alarms, list them all, cancel one row. Requests time out after 10 seconds.

#include "core/ApiBase.h"
#include "models/Alarm.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QList>
#include <QString>

namespace wavorly {

// One row of the server's alarm set.
struct RemoteAlarm
{
    QString id;
    QString deviceId;
    std::optional<QString> deviceName; // trimmed; blank counts as none
    Alarm alarm;                       // its remoteId is the row's id
    QDateTime updatedAt;               // local time; the epoch when missing or unreadable
    bool deleted = false;              // only the JSON literal true counts

    static RemoteAlarm fromJson(const QJsonObject &object);
};

// A row the list could not read. Its id (when it has a readable one) still tells this device's
// synchronisation that the row exists, so an unreadable row never reads as a deleted alarm.
struct UnreadableAlarmRow
{
    std::optional<QString> id;
    std::optional<QString> deviceId;
    QString error;
};

struct RemoteAlarmList
{
    QList<RemoteAlarm> rows; // in the server's order
    QList<UnreadableAlarmRow> unreadable;
};

// What one device's synchronisation takes from a list answer, sorted out where the answer is read (off
// the UI thread for a large one): tens of thousands of rows cost the UI thread only the hand-over.
struct DeviceAlarmList
{
    struct Own
    {
        bool deleted = false;
        bool enabled = true;
    };
    QHash<QString, Own> own;    // this device's rows by row id
    QList<RemoteAlarm> others;  // the other devices' live rows, in the server's order
    qint64 latestChange = 0;    // the newest "updatedAt" of any row, ms since the epoch; 0 without one
    QSet<QString> unreadableOwn; // ids of unreadable rows that may be this device's
    QStringList unreadable;     // why each unreadable row did not read

    static DeviceAlarmList of(const RemoteAlarmList &list, const QString &deviceId);
};

// The server answered 410 to a push: another device cancelled the alarm.
class AlarmCancelledRemotely : public WavorlyException
{
public:
    AlarmCancelledRemotely() : WavorlyException(QStringLiteral("AlarmCancelledRemotely")) {}
};

class AlarmSyncApi : public ApiBase
{
public:
    static constexpr Milliseconds kTimeout{10'000};

    AlarmSyncApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // The stored row; 410 raises AlarmCancelledRemotely.
    QCoro::Task<RemoteAlarm> push(Alarm alarm, QString deviceId) const;
    // An answer without an "alarms" array is an error: read as an empty list it would tell the caller
    // that every alarm was deleted. A row that does not read is set apart, not a reason to fail them all.
    QCoro::Task<RemoteAlarmList> list() const;
    // The list as one device's synchronisation needs it; fails as list() does.
    QCoro::Task<DeviceAlarmList> listFor(QString deviceId) const;
    // 404 and 410 count as done.
    QCoro::Task<void> cancel(QString remoteId) const;

    static json::Value pushBody(const Alarm &alarm, const QString &deviceId);
    // The list answer's rows; a large answer is read off the UI thread.
    static RemoteAlarmList readList(const HttpResponse &response);
};

} // namespace wavorly
