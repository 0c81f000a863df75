#pragma once
// The ring screen of one alarm: its texts and a clock that stays current (redrawn every 20 seconds).
// Its buttons end the ringing through the alarm list; the app shell removes the screen when the
// ringing alarm goes, so nothing here closes it.

#include "models/Alarm.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace wavorly {

class AlarmsNotifier;
class Clock;
class Timer;

class AlarmRingModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    Q_PROPERTY(QString stationName READ stationName CONSTANT)
    Q_PROPERTY(QString favicon READ favicon CONSTANT)
    Q_PROPERTY(QString snoozeText READ snoozeText CONSTANT)

public:
    static constexpr std::chrono::seconds kRedraw{20};

    AlarmRingModel(Alarm alarm, AlarmsNotifier *alarms, std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~AlarmRingModel() override;

    const Alarm &alarm() const { return alarm_; }
    // The time of day now, in the locale's short form.
    QString timeText() const;
    QString stationName() const { return alarm_.station.name; }
    QString favicon() const { return alarm_.station.favicon; }
    // "Snooze " followed by the alarm's minutes and " min".
    QString snoozeText() const;

    Q_INVOKABLE void snooze();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void timeChanged();

private:
    Alarm alarm_;
    QPointer<AlarmsNotifier> alarms_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> redraw_;
};

} // namespace wavorly
