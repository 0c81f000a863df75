#pragma once
// The rules of the two scheduled-recording screens, one object per screen:
//  - ScheduledRecordingsScreenModel: the rows under "Upcoming" and "Recent", what a tap does, the
//    cancel dialog's texts and the cancel itself;
//  - ScheduleEditorModel: the editor's start, length, repeat days and station, whether it can save,
//    and the save.
// Both read "now" from the holder's clock.

#include "models/RadioStation.h"
#include "models/ScheduledRecording.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QTime>
#include <QVariant>
#include <memory>
#include <optional>

// moc needs the whole type of the "schedules" property.
Q_MOC_INCLUDE("providers/recordings/ScheduledRecordingsNotifier.h")

namespace wavorly {

class ScheduledRecordingsNotifier;
class Timer;

class ScheduledRecordingsScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::ScheduledRecordingsNotifier *schedules READ schedules WRITE setSchedules NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // "Error: " and the error.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // In order: {kind: "header", text} and {kind: "schedule", schedule, id, stationName, whenLine,
    // statusLine, statusTone ("error", "primary" or ""), upcoming, running, canEdit, actionLabel}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit ScheduledRecordingsScreenModel(QObject *parent = nullptr);
    ~ScheduledRecordingsScreenModel() override;

    ScheduledRecordingsNotifier *schedules() const { return schedules_; }
    void setSchedules(ScheduledRecordingsNotifier *schedules);
    bool hasError() const;
    QString errorText() const;
    bool isEmpty() const;
    QVariantList rows() const;

    // {title, text, mainLabel, offersSeries} of the schedule with that id; empty when it is gone.
    Q_INVOKABLE QVariantMap cancelPrompt(const QString &id) const;
    // The dialog's answer: "one" or "series"; anything else changes nothing. A failure sends a notice
    // "Could not cancel: <error>".
    Q_INVOKABLE void cancel(const QString &id, const QString &choice);
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();
    void notice(const QString &text);

private:
    std::optional<ScheduledRecording> find(const QString &id) const;
    QPointer<ScheduledRecordingsNotifier> schedules_;
    QMetaObject::Connection connection_;
    // "Today" and "Tomorrow" move on at local midnight: the rows are redrawn when the date changes
    // (looked at every minute, so a sleep or a zone change is caught too).
    std::unique_ptr<Timer> dayWatch_;
    QDate day_;
};

class ScheduleEditorModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(wavorly::ScheduledRecordingsNotifier *schedules READ schedules WRITE setSchedules NOTIFY changed)
    // The schedule to edit (a ScheduledRecording), or nothing for a new one; read when the screen is made.
    Q_PROPERTY(QVariant schedule READ scheduleVariant WRITE setScheduleVariant NOTIFY changed)
    // The chosen station (a RadioStation): preselected by the screen's caller, replaced by a pick.
    Q_PROPERTY(QVariant station READ stationVariant WRITE setStationVariant NOTIFY changed)

    Q_PROPERTY(bool editMode READ editMode NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY changed)
    Q_PROPERTY(QString stationLabel READ stationLabel NOTIFY changed)
    Q_PROPERTY(QString stationFavicon READ stationFavicon NOTIFY changed)
    Q_PROPERTY(bool canPickStation READ canPickStation NOTIFY changed)

    Q_PROPERTY(QDate date READ date NOTIFY changed)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(QDateTime startsAt READ startsAt NOTIFY changed)
    Q_PROPERTY(bool showDate READ showDate NOTIFY changed)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QDate firstDate READ firstDate NOTIFY changed)
    Q_PROPERTY(QDate lastDate READ lastDate NOTIFY changed)
    Q_PROPERTY(bool isPast READ isPast NOTIFY changed)

    Q_PROPERTY(int minutes READ minutes NOTIFY changed)
    // {minutes, label} of the lengths offered, and the index shown (60 when the length is not offered).
    Q_PROPERTY(QVariantList lengthOptions READ lengthOptions CONSTANT)
    Q_PROPERTY(int lengthIndex READ lengthIndex NOTIFY changed)

    Q_PROPERTY(QVariantList days READ daysVariant NOTIFY changed)
    Q_PROPERTY(QString repeatText READ repeatText NOTIFY changed)

    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    static constexpr int kLengths[] = {15, 30, 45, 60, 90, 120, 180, 240, 360};

    explicit ScheduleEditorModel(QObject *parent = nullptr);
    ~ScheduleEditorModel() override;

    void classBegin() override {}
    void componentComplete() override;
    // For C++ callers that make the model without QML: fills in the initial values.
    void initialise();

    ScheduledRecordingsNotifier *schedules() const { return schedules_; }
    void setSchedules(ScheduledRecordingsNotifier *schedules);
    QVariant scheduleVariant() const;
    void setScheduleVariant(const QVariant &schedule);
    QVariant stationVariant() const;
    void setStationVariant(const QVariant &station);

    bool editMode() const { return schedule_.has_value(); }
    QString title() const;
    bool hasStation() const { return !stationUuid_.isEmpty(); }
    QString stationLabel() const;
    QString stationFavicon() const { return station_ ? station_->favicon : QString(); }
    bool canPickStation() const { return !editMode(); }

    QDate date() const { return date_; }
    int hour() const { return time_.hour(); }
    int minute() const { return time_.minute(); }
    QDateTime startsAt() const;
    bool showDate() const { return days_.isEmpty(); }
    QString dateLabel() const;
    QString timeLabel() const;
    QDate firstDate() const;
    QDate lastDate() const;
    bool isPast() const;

    int minutes() const { return minutes_; }
    QVariantList lengthOptions() const;
    int lengthIndex() const;

    const QSet<int> &days() const { return days_; }
    QVariantList daysVariant() const;
    QString repeatText() const;

    bool saving() const { return saving_; }
    QString saveLabel() const;
    bool canSave() const;

    Q_INVOKABLE void setDate(const QDate &date);
    Q_INVOKABLE void setTime(int hour, int minute);
    Q_INVOKABLE void setMinutes(int minutes);
    Q_INVOKABLE void setDays(const QVariant &days);
    // Creates or updates the schedule; `saved` on success, `notice` with the reason on failure.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void changed();
    void saved();
    void notice(const QString &text);

private:
    QCoro::Task<void> runSave();
    QDateTime now() const;

    QPointer<ScheduledRecordingsNotifier> schedules_;
    std::optional<ScheduledRecording> schedule_;
    std::optional<RadioStation> station_;
    QString stationUuid_;
    QString stationName_;
    QDate date_;
    QTime time_{0, 0};
    int minutes_ = 60;
    QSet<int> days_;
    bool saving_ = false;
    bool initialised_ = false;
    // Redraws now and then, so that a one-off start that has just passed blocks the save.
    std::unique_ptr<Timer> tick_;
};

} // namespace wavorly
