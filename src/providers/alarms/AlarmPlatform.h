#pragma once
// Where alarms meet the operating system: notifications, the snooze booking, the desktop ticker and the
// background entry points. This build rings no alarm: nothing here books, shows or registers anything,
// and every call below says so in what it returns.

#include "models/Alarm.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class Timer;

// The notification facade. Inert on this build: each call completes at once and does nothing.
class AlarmNotifications
{
public:
    virtual ~AlarmNotifications() = default;
    virtual QCoro::Task<void> cancel();
    virtual QCoro::Task<void> setLockScreenRinging(bool on);
    virtual QCoro::Task<void> ensurePermission();
    virtual QCoro::Task<void> requestBatteryExemption();
    // No answer on this build (neither exempt nor restricted), never false: a false would show the
    // battery card and its dialog for a restriction this platform does not have.
    virtual QCoro::Task<std::optional<bool>> isBatteryExempt();
};

// Booking a snooze with the platform's alarm service, under the alarm's snooze id (id + 1).
class AlarmScheduler
{
public:
    virtual ~AlarmScheduler() = default;
    // This build has no alarm service: nothing is booked, and the answer is false.
    virtual QCoro::Task<bool> scheduleSnooze(Alarm alarm);
};

// The desktop's due times (alarm and snooze ids) on one timer. This build never creates one; the
// alarm list holds an empty slot for it, and every caller checks that slot first.
class DesktopAlarmTicker
{
public:
    DesktopAlarmTicker();
    ~DesktopAlarmTicker();
    void stop();
    void cancelSnooze(const Alarm &alarm);
    const QHash<int, QDateTime> &due() const { return due_; }

private:
    QHash<int, QDateTime> due_;
    std::unique_ptr<Timer> timer_;
};

// Named ports through which background entry points reach the UI event loop ("wavorly_alarm_fire",
// "wavorly_alarm_notif_action"). Nothing registers one on this build, so every lookup finds none.
class AlarmPorts
{
public:
    using Port = std::function<void(qint64)>;
    static inline const QString kFire = QStringLiteral("wavorly_alarm_fire");
    static inline const QString kNotificationAction = QStringLiteral("wavorly_alarm_notif_action");

    static std::optional<Port> lookup(const QString &name);
    // For a build that rings alarms (and tests); none of this build's code calls it.
    static void registerPort(const QString &name, Port port);
    static void removePort(const QString &name);
};

// A booked alarm fired: hand its id to the UI event loop's port, looking for the port every 500 ms on
// `clock` (never sleeping), 30 lookups in all; then give up with a diagnostic. Returns whether the id
// was delivered. The platform never calls this on this build.
QCoro::Task<bool> alarmFiredCallback(int id, std::shared_ptr<Clock> clock);
// A notification action: its id goes to "wavorly_alarm_notif_action" when that port exists; a response
// without an action id sends nothing. Returns whether something was sent.
bool alarmNotificationBackgroundResponse(const std::optional<qint64> &actionId);

} // namespace wavorly
