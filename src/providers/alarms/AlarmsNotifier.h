#pragma once
// This device's alarms (alarmsProvider): the list kept in the preferences ("alarms.v1", ids from
// "alarms.nextId"), its copy on the server and the other devices' alarms read back from there
// (otherDeviceAlarmsProvider), and the alarm that rings now (ringingAlarmProvider), which nothing in
// this build sets. The command inbox hands over the account's alarm revision after every poll; a
// revision newer than the newest change seen starts a synchronisation.
//
// Sound forms of the synchronisation that callers may rely on:
// - a saved alarm stays marked as changed ("alarms.unpushed") until a push of it succeeds, so a failed
//   push is sent again by the next synchronisation and the server's older copy never reverts it;
// - a list answered before a push created or updated a row leaves that alarm alone;
// - a row this device still has to delete ("alarms.cancels": removed before its push answered, or its
//   cancel failed) is deleted again by the next synchronisation;
// - an unreadable saved alarm or server row is skipped on its own; an answer without its list is an error;
// - an alarm leaves this device only on an explicit sign: its row marked deleted, a 410 to its push, or
//   a cancel this device sent. A list without its row (a server reset, a restored backup) keeps it, and
//   the synchronisation pushes it again.
//
// Accounts: the list is read from the preferences when the holder is made and shows signed out too.
// Alarms made while an account is signed in are that account's ("alarms.account" names it): a change
// of account (a sign-out too) puts them aside on this device ("alarms.aside", by account, with what is
// still owed to that account's server) and brings back the ones the next account left here; they are
// never shown to or pushed into another account. Alarms made while nobody is signed in are this
// device's and join the first account that signs in. Until an account signs in, the list stays with
// the account it was last with (a start before the silent sign-in). A change of account also empties
// the other devices' list at once, forgets the newest change seen and drops what a synchronisation or
// push of the previous account brings back; a token refresh is no change.

#include "models/Alarm.h"
#include "providers/playback/PlayerState.h"
#include "services/AlarmSyncApi.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AlarmNotifications;
class AlarmScheduler;
class DesktopAlarmTicker;
class Preferences;

// ringingAlarmProvider: the ringing alarm, or none.
class RingingAlarm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ringing READ ringing NOTIFY changed)
    Q_PROPERTY(QVariant alarm READ alarmVariant NOTIFY changed)

public:
    using QObject::QObject;
    const std::optional<Alarm> &alarm() const { return alarm_; }
    bool ringing() const { return alarm_.has_value(); }
    QVariant alarmVariant() const { return alarm_ ? QVariant::fromValue(*alarm_) : QVariant(); }
    // The alarm in its stored JSON form, for listeners that compare values.
    std::optional<QJsonObject> alarmJson() const;
    void set(std::optional<Alarm> alarm);

Q_SIGNALS:
    void changed();

private:
    std::optional<Alarm> alarm_;
};

// otherDeviceAlarmsProvider: the live alarms of the user's other devices, in the server's order.
class OtherDeviceAlarms : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    using QObject::QObject;
    const QList<RemoteAlarm> &rows() const { return rows_; }
    int count() const { return int(rows_.size()); }
    void set(QList<RemoteAlarm> rows);
    void remove(const QString &rowId);

Q_SIGNALS:
    void changed();

private:
    QList<RemoteAlarm> rows_;
};

class AlarmsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    struct Dependencies
    {
        std::shared_ptr<Preferences> preferences;
        // Read when each operation starts.
        std::function<std::optional<QString>()> accessToken;
        // Whose tokens are held (QuillonNotifier::account); none while signed out.
        std::function<std::optional<QString>()> account;
        // A client on the current token.
        std::function<std::shared_ptr<AlarmSyncApi>()> api;
        // This installation's device id; none when it cannot be had.
        std::function<QCoro::Task<std::optional<QString>>()> deviceId;
        RingingAlarm *ringing = nullptr;
        OtherDeviceAlarms *others = nullptr;
        std::function<QCoro::Task<void>()> stopPlayback;
        // Whether playback runs alarm timers or an alarm tone of its own (never on this build).
        std::function<bool()> playbackAlarmActivity;
        std::shared_ptr<AlarmNotifications> notifications;
        std::shared_ptr<AlarmScheduler> scheduler;
    };

    static inline const QString kListKey = QStringLiteral("alarms.v1");
    static inline const QString kNextIdKey = QStringLiteral("alarms.nextId");
    static inline const QString kUnpushedKey = QStringLiteral("alarms.unpushed");
    static inline const QString kCancelsKey = QStringLiteral("alarms.cancels");
    static inline const QString kUnreadableKey = QStringLiteral("alarms.v1.unreadable");
    static inline const QString kAccountKey = QStringLiteral("alarms.account");
    static inline const QString kAsideKey = QStringLiteral("alarms.aside");

    explicit AlarmsNotifier(Dependencies deps, QObject *parent = nullptr);
    ~AlarmsNotifier() override;

    // The list, ordered by time of day, as saved on this device.
    const QList<Alarm> &state() const { return alarms_; }
    int count() const { return int(alarms_.size()); }
    std::optional<Alarm> find(int id) const;

    // Insert or replace by id, store, and push to the server without waiting.
    QCoro::Task<void> save(Alarm alarm);
    // 5000 + 2n: every local id is even, so id + 1 is free for its snooze.
    int allocateId();
    QCoro::Task<void> removeAlarm(int id);
    // End the ringing alarm (snooze also books its snooze, which this build cannot: false).
    QCoro::Task<void> dismiss();
    QCoro::Task<bool> snooze();

    // The account's alarm revision from a poll (milliseconds since the epoch, 0 when the server sent
    // none). Returns at once; a revision later than the newest change seen starts syncFromServer.
    void onRevision(qint64 revision);
    // Does nothing without an access token or a device id; prints its own failures, never raises them.
    QCoro::Task<void> syncFromServer();
    // Deletes one server row, of this device or another. Answers the failure's text (also printed)
    // when the request failed, none when it is done.
    QCoro::Task<std::optional<QString>> cancelRemote(QString remoteId);
    // The newest alarm change that a synchronisation saw; none before any.
    std::optional<qint64> latestChangeSeen() const { return latestChangeSeen_; }
    // Saved alarms still to be pushed, server rows still to be deleted.
    QSet<int> unpushed() const;
    QStringList pendingCancels() const { return pendingCancels_; }
    bool hasTicker() const { return ticker_ != nullptr; }

    // Playback changed: stopping the radio by any means ends the ringing. startFromPlayer gives the
    // state the listener starts from, which is no change.
    void onPlayerChanged(const PlayerState &state);
    void startFromPlayer(const PlayerState &state) { lastStatus_ = state.status; }
    void dispose();
    // The account changed (the container wires it): see above.
    void onAccountChanged();

    // For the ring screen.
    Q_INVOKABLE void dismissRinging();
    Q_INVOKABLE void snoozeRinging();

Q_SIGNALS:
    void stateChanged();
    // A synchronisation passed its sign-in check.
    void syncStarted();

private:
    void load();
    void setState(QList<Alarm> next);
    void persist();
    void persistPending();
    void markChanged(int id);
    QCoro::Task<void> push(Alarm alarm);
    QCoro::Task<void> applyRemoteId(int id, QString remoteId);
    QCoro::Task<std::optional<QString>> device();
    bool signedIn() const;
    // Puts the list aside for the account it belongs to and brings back the signed-in account's.
    void followAccount();
    QJsonObject readAside();
    void writeAside(const QJsonObject &aside);
    bool cancelledHere(const QString &remoteId) const;
    void rememberCancel(const QString &remoteId);
    void forgetCancel(const QString &remoteId);
    void endRinging();

    Dependencies deps_;
    QList<Alarm> alarms_;
    bool loaded_ = false;
    int account_ = 0; // counts changes of account
    std::optional<qint64> latestChangeSeen_;
    std::optional<QString> deviceId_;
    // Local id -> the save it was changed by; cleared by a push of that save or a later one.
    QHash<int, quint64> changed_;
    quint64 saves_ = 0;
    // Local id -> the number of pushes done when its last push answered; a list requested before then
    // is older than the row.
    QHash<int, quint64> pushedAt_;
    quint64 pushes_ = 0;
    QStringList pendingCancels_;
    // Rows this device asked the server to delete in this run, confirmed or not.
    QSet<QString> cancelsSent_;
    std::optional<PlayStatus> lastStatus_;
    // The slots a build that rings alarms fills (a stream subscription and the desktop ticker); this
    // build creates neither, and every branch that needs the ticker checks for it.
    std::unique_ptr<DesktopAlarmTicker> ticker_;
};

} // namespace wavorly
