#pragma once
// The signed-in user's scheduled recordings as the server reports them (scheduledRecordingsProvider),
// for the whole run. The list changes only through load(); every successful create, update and cancel
// reloads it. Loads are not merged: the last answer to arrive sets the list, unless the account changed
// while it was on its way (a token refresh is no change). A change of account empties the list at once
// and, once anybody has loaded it, reads the new account's.
//
// QML: container.scheduledRecordings: `schedules` (server order), `live` (pending or running, earliest
// start first), `hasError`, `errorText`, refresh(). The schedule screens' models read it too.

#include "models/ScheduledRecording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class RecordingsApi;

struct ScheduledRecordingsState
{
    QList<ScheduledRecording> schedules = {}; // empty after a failure
    std::exception_ptr error = nullptr;

    bool operator==(const ScheduledRecordingsState &other) const
    {
        return schedules == other.schedules && error == other.error;
    }
};

struct ScheduledRecordingsDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<RecordingsApi>()> api;
    // Read when each operation starts.
    std::function<std::optional<QString>()> accessToken;
    // The zone name sent with every create and update; deviceTimeZone() when not given.
    std::function<QCoro::Task<QString>()> timeZone;
    // "Now" for the screens (the editor's proposed start, today's labels); the system clock when not given.
    std::shared_ptr<Clock> clock;
};

class ScheduledRecordingsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList schedules READ schedulesVariant NOTIFY stateChanged)
    Q_PROPERTY(QVariantList live READ liveVariant NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit ScheduledRecordingsNotifier(ScheduledRecordingsDependencies deps, QObject *parent = nullptr);
    ~ScheduledRecordingsNotifier() override;

    const ScheduledRecordingsState &state() const { return state_; }
    bool hasError() const { return state_.error != nullptr; }
    QString errorText() const;
    int count() const { return int(state_.schedules.size()); }
    // Pending, dispatched or capturing, by start (earliest first; equal starts keep the server's order).
    QList<ScheduledRecording> live() const;
    // The others, in the server's order.
    QList<ScheduledRecording> recent() const;
    QDateTime now() const;
    const std::shared_ptr<Clock> &clock() const { return clock_; }

    // Never raises: a failure becomes the error state. Signed out: the empty list, no request.
    QCoro::Task<void> load();
    // Raise the client's errors ("HTTP <code>: <body>") without a reload; signed out "Not logged in".
    QCoro::Task<ScheduledRecording> create(QString stationUuid, QDateTime startsAt, std::chrono::seconds duration,
                                           int repeatDays);
    QCoro::Task<ScheduledRecording> update(QString id, QDateTime startsAt, std::chrono::seconds duration,
                                           int repeatDays);
    // `series`: the whole repeating series; else only the next (or the running) occurrence. Signed out
    // it does nothing.
    QCoro::Task<void> cancel(QString id, bool series);

    // For views: reload.
    Q_INVOKABLE void refresh();

    // The account changed (the container wires it): see above.
    void onAccountChanged();
    // Changes with every change of account: what was asked for one account is not told to the next.
    int accountEpoch() const { return account_; }

Q_SIGNALS:
    void stateChanged();

private:
    QVariantList schedulesVariant() const;
    QVariantList liveVariant() const;
    QCoro::Task<QString> timeZone() const;
    void setState(ScheduledRecordingsState next);

    ScheduledRecordingsDependencies deps_;
    std::shared_ptr<Clock> clock_;
    ScheduledRecordingsState state_;
    int account_ = 0;    // counts changes of account
    bool asked_ = false; // somebody loaded the list in this run
};

} // namespace wavorly
