#include "providers/alarms/AlarmRingModel.h"

#include "core/Clock.h"
#include "providers/alarms/AlarmsNotifier.h"

#include <QLocale>

namespace wavorly {

AlarmRingModel::AlarmRingModel(Alarm alarm, AlarmsNotifier *alarms, std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), alarm_(std::move(alarm)), alarms_(alarms), clock_(std::move(clock))
{
    redraw_ = clock_->createTimer([this] { Q_EMIT timeChanged(); });
    redraw_->start(kRedraw, true);
}

AlarmRingModel::~AlarmRingModel() = default;

QString AlarmRingModel::timeText() const
{
    return timeOfDayText(clock_->now().toLocalTime().time());
}

QString AlarmRingModel::snoozeText() const
{
    return QStringLiteral("Snooze %1 min").arg(alarm_.snoozeMinutes);
}

void AlarmRingModel::snooze()
{
    if (alarms_)
        alarms_->snoozeRinging();
}

void AlarmRingModel::dismiss()
{
    if (alarms_)
        alarms_->dismissRinging();
}

} // namespace wavorly
