#include "providers/alarms/AlarmsScreenModel.h"

#include "core/Async.h"
#include "providers/alarms/AlarmPlatform.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/Weekdays.h"

#include <QLocale>
#include <QTime>
#include <QVariantMap>

namespace wavorly {

namespace {
// The days ("Weekdays", "Mon, Wed", "Once" …), then the station.
QString scheduleText(const Alarm &alarm)
{
    const Alarm::Days &days = *alarm.days;
    return daysLabel(WeekdaySet(days.begin(), days.end())) + QStringLiteral(" · ") + alarm.station.name;
}
} // namespace

// ---- the other devices' rows

bool RemoteAlarmRows::sameRow(const RemoteAlarm &one, const RemoteAlarm &other)
{
    const Alarm &a = one.alarm;
    const Alarm &b = other.alarm;
    return one.id == other.id && one.deviceName == other.deviceName && a.hour == b.hour && a.minute == b.minute
        && *a.days == *b.days && a.station.name == b.station.name && a.station.favicon == b.station.favicon
        && a.enabled == b.enabled;
}

void RemoteAlarmRows::setRows(const QList<RemoteAlarm> &rows)
{
    applyRows(rows_, rows, [](const RemoteAlarm &row) { return row.id; }, &RemoteAlarmRows::sameRow);
    // Equal now: sharing the given list keeps one copy, and leaves freeing the old one to its owner.
    rows_ = rows;
}

int RemoteAlarmRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant RemoteAlarmRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const RemoteAlarm &row = rows_.at(index.row());
    switch (role) {
    case RowIdRole:
        return row.id;
    case TimeTextRole:
        return AlarmsScreenModel::remoteTimeText(row.alarm);
    case SubtitleRole:
        return scheduleText(row.alarm) + QStringLiteral("\non ") + row.deviceName.value_or(QStringLiteral("another device"));
    case FaviconRole:
        return row.alarm.station.favicon;
    case EnabledRole:
        return row.alarm.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> RemoteAlarmRows::roleNames() const
{
    return {{RowIdRole, "rowId"}, {TimeTextRole, "timeText"}, {SubtitleRole, "subtitle"},
            {FaviconRole, "favicon"}, {EnabledRole, "alarmOn"}};
}

// ---- the screen

AlarmsScreenModel::AlarmsScreenModel(AlarmsNotifier *alarms, OtherDeviceAlarms *others,
                                     std::shared_ptr<AlarmNotifications> notifications, QObject *parent)
    : QObject(parent), alarms_(alarms), others_(others), notifications_(std::move(notifications)),
      remoteRows_(new RemoteAlarmRows(this))
{
    if (alarms_)
        connect(alarms_, &AlarmsNotifier::stateChanged, this, &AlarmsScreenModel::changed);
    if (others_) {
        remoteRows_->setRows(others_->rows());
        connect(others_, &OtherDeviceAlarms::changed, this, [this] {
            remoteRows_->setRows(others_->rows());
            Q_EMIT changed();
        });
    }
    detach([](QPointer<AlarmsScreenModel> self) -> QCoro::Task<void> {
        if (self)
            co_await self->askBattery();
    }(this), QStringLiteral("battery exemption query"));
}

QCoro::Task<void> AlarmsScreenModel::askBattery()
{
    const QPointer<AlarmsScreenModel> self(this);
    const std::shared_ptr<AlarmNotifications> notifications = notifications_;
    const std::optional<bool> answer = co_await notifications->isBatteryExempt();
    if (!self)
        co_return;
    batteryExempt_ = answer;
    Q_EMIT changed();
}

QString AlarmsScreenModel::localTimeText(const Alarm &alarm)
{
    return timeOfDayText(QTime(alarm.hour, alarm.minute));
}

QString AlarmsScreenModel::remoteTimeText(const Alarm &alarm)
{
    // Another device's alarm in this screen's clock too, so one list never mixes two forms.
    return timeOfDayText(QTime(alarm.hour, alarm.minute));
}

QVariantList AlarmsScreenModel::localRows() const
{
    QVariantList rows;
    if (!alarms_)
        return rows;
    for (const Alarm &alarm : alarms_->state())
        rows.append(QVariantMap{{QStringLiteral("id"), alarm.id},
                                {QStringLiteral("timeText"), localTimeText(alarm)},
                                {QStringLiteral("subtitle"), scheduleText(alarm)},
                                {QStringLiteral("enabled"), alarm.enabled}});
    return rows;
}

bool AlarmsScreenModel::empty() const
{
    return (!alarms_ || alarms_->state().isEmpty()) && !hasRemoteRows();
}

bool AlarmsScreenModel::showBatteryWarning() const
{
    if (batteryExempt_ != false || !alarms_)
        return false;
    const QList<Alarm> &list = alarms_->state();
    return std::any_of(list.begin(), list.end(), [](const Alarm &a) { return a.enabled; });
}

QVariant AlarmsScreenModel::alarm(int id) const
{
    const std::optional<Alarm> found = alarms_ ? alarms_->find(id) : std::nullopt;
    return found ? QVariant::fromValue(*found) : QVariant();
}

void AlarmsScreenModel::setEnabled(int id, bool enabled)
{
    const std::optional<Alarm> found = alarms_ ? alarms_->find(id) : std::nullopt;
    if (!found || found->enabled == enabled)
        return;
    detach(alarms_->save(found->copyWith(enabled)), QStringLiteral("alarm switch"));
}

void AlarmsScreenModel::refresh()
{
    detach([](QPointer<AlarmsScreenModel> self) -> QCoro::Task<void> {
        if (self)
            co_await self->runRefresh();
    }(this), QStringLiteral("alarm refresh"));
}

QCoro::Task<void> AlarmsScreenModel::runRefresh()
{
    if (refreshing_ || !alarms_)
        co_return;
    const QPointer<AlarmsScreenModel> self(this);
    refreshing_ = true;
    Q_EMIT refreshingChanged();
    co_await alarms_->syncFromServer();
    if (!self)
        co_return;
    refreshing_ = false;
    Q_EMIT refreshingChanged();
}

void AlarmsScreenModel::cancelRemote(const QString &rowId)
{
    detach([](QPointer<AlarmsScreenModel> self, QString id) -> QCoro::Task<void> {
        if (self)
            co_await self->runCancel(std::move(id));
    }(this, rowId), QStringLiteral("alarm cancel"));
}

QCoro::Task<void> AlarmsScreenModel::runCancel(QString rowId)
{
    if (!alarms_)
        co_return;
    const QPointer<AlarmsScreenModel> self(this);
    const std::optional<QString> failure = co_await alarms_->cancelRemote(rowId);
    if (!self)
        co_return;
    // A failed cancel says so: the row comes back with the synchronisation the failure started.
    Q_EMIT notice(failure ? QStringLiteral("Cancel failed: ") + *failure : kCancelled, 4000);
}

void AlarmsScreenModel::requestBatteryExemption()
{
    detach(notifications_->requestBatteryExemption(), QStringLiteral("battery exemption"));
}

} // namespace wavorly
