#include "providers/alarms/AlarmEditModel.h"

#include "providers/alarms/Weekdays.h"

#include "core/Async.h"
#include "providers/alarms/AlarmPlatform.h"
#include "providers/alarms/AlarmsNotifier.h"

#include <QLocale>
#include <QTime>

namespace wavorly {

AlarmEditModel::AlarmEditModel(std::optional<Alarm> editing, AlarmsNotifier *alarms,
                               std::shared_ptr<AlarmNotifications> notifications, QObject *parent)
    : QObject(parent), editing_(std::move(editing)), alarms_(alarms), notifications_(std::move(notifications))
{
    if (editing_) {
        hour_ = editing_->hour;
        minute_ = editing_->minute;
        days_ = *editing_->days;
        station_ = editing_->station;
        snoozeMinutes_ = editing_->snoozeMinutes;
        rampSeconds_ = editing_->rampSeconds;
    }
    opened_ = current();
}

AlarmEditModel::Opened AlarmEditModel::current() const
{
    std::optional<QString> station;
    if (station_)
        station = station_->stationUuid;
    return {hour_, minute_, days_, station, snoozeMinutes_, rampSeconds_};
}

bool AlarmEditModel::edited() const { return !(current() == opened_); }

QString AlarmEditModel::timeText() const
{
    return timeOfDayText(QTime(hour_, minute_));
}

void AlarmEditModel::setDays(const QList<int> &days)
{
    Alarm::Days next;
    for (int day : days)
        if (day >= 1 && day <= 7)
            next.insert(day);
    if (next == days_)
        return;
    days_ = std::move(next);
    Q_EMIT changed();
}

QString AlarmEditModel::daysNote() const
{
    if (days_.empty())
        return kOnceNote;
    return daysLabel(WeekdaySet(days_.begin(), days_.end()));
}

QStringList AlarmEditModel::snoozeLabels() const
{
    QStringList labels;
    for (int value : kSnoozeValues)
        labels << QStringLiteral("%1 min").arg(value);
    return labels;
}

QStringList AlarmEditModel::rampLabels() const
{
    QStringList labels;
    for (int value : kRampValues)
        labels << (value == 0 ? QStringLiteral("Off") : QStringLiteral("%1s").arg(value));
    return labels;
}

void AlarmEditModel::setTime(int hour, int minute)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || (hour == hour_ && minute == minute_))
        return;
    hour_ = hour;
    minute_ = minute;
    Q_EMIT changed();
}

void AlarmEditModel::setStation(const QVariant &station)
{
    if (!station.canConvert<RadioStation>() || station.isNull())
        return;
    station_ = station.value<RadioStation>();
    Q_EMIT changed();
}

void AlarmEditModel::chooseSnooze(int index)
{
    if (index < 0 || index >= kSnoozeValues.size())
        return;
    snoozeMinutes_ = kSnoozeValues.at(index);
    Q_EMIT changed();
}

void AlarmEditModel::chooseRamp(int index)
{
    if (index < 0 || index >= kRampValues.size())
        return;
    rampSeconds_ = kRampValues.at(index);
    Q_EMIT changed();
}

void AlarmEditModel::save()
{
    detach([](QPointer<AlarmEditModel> self) -> QCoro::Task<void> {
        if (self)
            co_await self->runSave();
    }(this), QStringLiteral("alarm save"));
}

void AlarmEditModel::deleteAlarm()
{
    detach([](QPointer<AlarmEditModel> self) -> QCoro::Task<void> {
        if (self)
            co_await self->runDelete();
    }(this), QStringLiteral("alarm delete"));
}

QCoro::Task<void> AlarmEditModel::runSave()
{
    if (!station_ || saving_ || !alarms_)
        co_return;
    const QPointer<AlarmEditModel> self(this);
    const std::shared_ptr<AlarmNotifications> notifications = notifications_;
    saving_ = true; // not cleared: the editor closes when the save is done
    Q_EMIT changed();
    co_await notifications->ensurePermission();
    if (!self)
        co_return;
    // Only a plain "not exempt" would ask the user (the battery dialog) before requesting the
    // exemption; this build's answer is always none, so it has no dialog and asks nothing.
    const std::optional<bool> exempt = co_await notifications->isBatteryExempt();
    Q_UNUSED(exempt);
    if (!self || !alarms_)
        co_return;
    Alarm alarm;
    alarm.id = editing_ ? editing_->id : alarms_->allocateId();
    alarm.hour = hour_;
    alarm.minute = minute_;
    alarm.setDays(days_);
    alarm.station = *station_;
    alarm.enabled = true;
    alarm.snoozeMinutes = snoozeMinutes_;
    alarm.rampSeconds = rampSeconds_;
    co_await alarms_->save(alarm);
    if (self)
        Q_EMIT finished();
}

QCoro::Task<void> AlarmEditModel::runDelete()
{
    if (!editing_ || !alarms_)
        co_return;
    const QPointer<AlarmEditModel> self(this);
    co_await alarms_->removeAlarm(editing_->id);
    if (self)
        Q_EMIT finished();
}

} // namespace wavorly
