#pragma once
// The alarm editor: a new alarm (07:00, no days, no station, 9 minutes, 60 seconds) or a copy of one
// to change. Saving switches the alarm on and leaves its server id to the push.

#include "models/Alarm.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace wavorly {

class AlarmNotifications;
class AlarmsNotifier;

class AlarmEditModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QList<int> days READ days WRITE setDays NOTIFY changed)
    Q_PROPERTY(QString daysNote READ daysNote NOTIFY changed)
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY changed)
    Q_PROPERTY(QString stationName READ stationName NOTIFY changed)
    Q_PROPERTY(QString stationFavicon READ stationFavicon NOTIFY changed)
    Q_PROPERTY(QStringList snoozeLabels READ snoozeLabels CONSTANT)
    Q_PROPERTY(QStringList rampLabels READ rampLabels CONSTANT)
    Q_PROPERTY(int snoozeIndex READ snoozeIndex NOTIFY changed)
    Q_PROPERTY(int rampIndex READ rampIndex NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    // Something differs from what the editor opened with: leaving asks first.
    Q_PROPERTY(bool edited READ edited NOTIFY changed)

public:
    static inline const QList<int> kSnoozeValues{5, 9, 10, 15};
    static inline const QList<int> kRampValues{0, 30, 60, 120};
    static inline const QString kOnceNote = QStringLiteral("No repeat \u2014 fires once, then turns itself off.");

    AlarmEditModel(std::optional<Alarm> editing, AlarmsNotifier *alarms,
                   std::shared_ptr<AlarmNotifications> notifications, QObject *parent = nullptr);

    bool isNew() const { return !editing_; }
    QString title() const { return isNew() ? QStringLiteral("New Alarm") : QStringLiteral("Edit Alarm"); }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    QString timeText() const;
    QList<int> days() const { return QList<int>(days_.begin(), days_.end()); }
    void setDays(const QList<int> &days);
    QString daysNote() const;
    bool hasStation() const { return station_.has_value(); }
    QString stationName() const { return station_ ? station_->name : QStringLiteral("Choose a station"); }
    QString stationFavicon() const { return station_ ? station_->favicon : QString(); }
    QStringList snoozeLabels() const;
    QStringList rampLabels() const;
    // The current value's place among the offered ones, else the first (the value itself stays).
    int snoozeIndex() const { return std::max(0, int(kSnoozeValues.indexOf(snoozeMinutes_))); }
    int rampIndex() const { return std::max(0, int(kRampValues.indexOf(rampSeconds_))); }
    int snoozeMinutes() const { return snoozeMinutes_; }
    int rampSeconds() const { return rampSeconds_; }
    bool canSave() const { return station_.has_value() && !saving_; }
    bool saving() const { return saving_; }
    bool edited() const;

    Q_INVOKABLE void setTime(int hour, int minute);
    Q_INVOKABLE void setStation(const QVariant &station);
    Q_INVOKABLE void chooseSnooze(int index);
    Q_INVOKABLE void chooseRamp(int index);
    Q_INVOKABLE void save();
    Q_INVOKABLE void deleteAlarm();

    QCoro::Task<void> runSave();
    QCoro::Task<void> runDelete();

Q_SIGNALS:
    void changed();
    // Saved or deleted: the editor closes.
    void finished();

private:
    std::optional<Alarm> editing_;
    QPointer<AlarmsNotifier> alarms_;
    std::shared_ptr<AlarmNotifications> notifications_;
    int hour_ = 7;
    int minute_ = 0;
    Alarm::Days days_;
    std::optional<RadioStation> station_;
    int snoozeMinutes_ = 9;
    int rampSeconds_ = 60;
    bool saving_ = false;
    // What the editor opened with.
    struct Opened
    {
        int hour = 7;
        int minute = 0;
        Alarm::Days days;
        std::optional<QString> stationUuid;
        int snoozeMinutes = 9;
        int rampSeconds = 60;
        bool operator==(const Opened &) const = default;
    };
    Opened current() const;
    Opened opened_;
};

} // namespace wavorly
