#include "providers/alarms/AlarmPlatform.h"

#include "core/Async.h"
#include "core/Clock.h"

#include <QDebug>

namespace wavorly {

// ---- notifications: inert

QCoro::Task<void> AlarmNotifications::cancel() { co_return; }
QCoro::Task<void> AlarmNotifications::setLockScreenRinging(bool) { co_return; }
QCoro::Task<void> AlarmNotifications::ensurePermission() { co_return; }
QCoro::Task<void> AlarmNotifications::requestBatteryExemption() { co_return; }
QCoro::Task<std::optional<bool>> AlarmNotifications::isBatteryExempt() { co_return std::nullopt; }

// ---- the scheduler: inert

QCoro::Task<bool> AlarmScheduler::scheduleSnooze(Alarm)
{
    // No platform alarm service on this build, so no handle for the fired callback: nothing is booked.
    co_return false;
}

// ---- the desktop ticker

DesktopAlarmTicker::DesktopAlarmTicker() = default;
DesktopAlarmTicker::~DesktopAlarmTicker() = default;

void DesktopAlarmTicker::stop()
{
    if (timer_)
        timer_->stop();
    timer_.reset();
    due_.clear();
}

void DesktopAlarmTicker::cancelSnooze(const Alarm &alarm) { due_.remove(alarm.snoozeId()); }

// ---- ports

namespace {
QHash<QString, AlarmPorts::Port> &ports()
{
    static QHash<QString, AlarmPorts::Port> registry;
    return registry;
}
} // namespace

std::optional<AlarmPorts::Port> AlarmPorts::lookup(const QString &name)
{
    const auto it = ports().constFind(name);
    if (it == ports().constEnd())
        return std::nullopt;
    return *it;
}

void AlarmPorts::registerPort(const QString &name, Port port) { ports().insert(name, std::move(port)); }
void AlarmPorts::removePort(const QString &name) { ports().remove(name); }

QCoro::Task<bool> alarmFiredCallback(int id, std::shared_ptr<Clock> clock)
{
    constexpr int kLookups = 30;
    constexpr std::chrono::milliseconds kPause{500};
    for (int attempt = 1; attempt <= kLookups; ++attempt) {
        if (const std::optional<AlarmPorts::Port> port = AlarmPorts::lookup(AlarmPorts::kFire)) {
            (*port)(id);
            co_return true;
        }
        if (attempt == kLookups)
            break;
        // The wait runs on the clock's timer; the event loop goes on meanwhile.
        Wakeup wake;
        std::unique_ptr<Timer> timer = clock->createTimer([&wake] { wake.fire(); });
        timer->start(kPause, false);
        co_await wake;
    }
    qInfo().noquote() << QStringLiteral("alarm %1 fired but the app's main event loop never answered; "
                                        "the alarm was dropped")
                             .arg(id);
    co_return false;
}

bool alarmNotificationBackgroundResponse(const std::optional<qint64> &actionId)
{
    if (!actionId)
        return false;
    const std::optional<AlarmPorts::Port> port = AlarmPorts::lookup(AlarmPorts::kNotificationAction);
    if (!port)
        return false;
    (*port)(*actionId);
    return true;
}

} // namespace wavorly
