#pragma once
// This device's alarms (alarmsProvider), so far as the command inbox reaches them: every successful
// poll hands over the account's alarm revision, and a revision newer than the newest alarm change seen
// starts a synchronisation. Also the alarm that rings now (ringingAlarmProvider), which nothing in this
// build sets.

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

// ringingAlarmProvider: the ringing alarm in its JSON form, or none.
class RingingAlarm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
    Q_PROPERTY(QJsonObject alarm READ alarmObject NOTIFY changed)

public:
    using QObject::QObject;
    const std::optional<QJsonObject> &alarm() const { return alarm_; }
    bool ringing() const { return alarm_.has_value(); }
    QJsonObject alarmObject() const { return alarm_.value_or(QJsonObject()); }
    void set(std::optional<QJsonObject> alarm);

Q_SIGNALS:
    void changed();

private:
    std::optional<QJsonObject> alarm_;
};

class AlarmsNotifier : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        std::function<std::optional<QString>()> accessToken;
    };
    explicit AlarmsNotifier(Dependencies deps, QObject *parent = nullptr);

    // The account's alarm revision from a poll (milliseconds since the epoch, 0 when the server sent
    // none). Returns at once; a newer revision starts syncFromServer without waiting for it.
    void onRevision(qint64 revision);
    // Does nothing without an access token; prints its own failures, never raises them.
    QCoro::Task<void> syncFromServer();
    // The newest alarm change that a synchronisation saw; none before any.
    std::optional<qint64> latestChangeSeen() const { return latestChangeSeen_; }

Q_SIGNALS:
    // A synchronisation passed its sign-in check.
    void syncStarted();

private:
    Dependencies deps_;
    std::optional<qint64> latestChangeSeen_;
};

} // namespace wavorly
