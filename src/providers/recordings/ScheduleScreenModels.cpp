#include "providers/recordings/ScheduleScreenModels.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "providers/alarms/Weekdays.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/ScheduleTexts.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"

#include <QVariantMap>

namespace wavorly {

// ---- the list screen

ScheduledRecordingsScreenModel::ScheduledRecordingsScreenModel(QObject *parent) : QObject(parent) {}

ScheduledRecordingsScreenModel::~ScheduledRecordingsScreenModel() = default;

void ScheduledRecordingsScreenModel::setSchedules(ScheduledRecordingsNotifier *schedules)
{
    if (schedules_ == schedules)
        return;
    disconnect(connection_);
    dayWatch_.reset();
    schedules_ = schedules;
    if (schedules) {
        connection_ = connect(schedules, &ScheduledRecordingsNotifier::stateChanged, this,
                              &ScheduledRecordingsScreenModel::changed);
        day_ = schedules->now().toLocalTime().date();
        dayWatch_ = schedules->clock()->createTimer([this] {
            const QDate today = schedules_ ? schedules_->now().toLocalTime().date() : day_;
            if (today != day_) {
                day_ = today;
                Q_EMIT changed();
            }
        });
        dayWatch_->start(std::chrono::minutes(1), true);
    }
    Q_EMIT changed();
}

bool ScheduledRecordingsScreenModel::hasError() const { return schedules_ && schedules_->hasError(); }

QString ScheduledRecordingsScreenModel::errorText() const
{
    return hasError() ? QStringLiteral("Error: ") + schedules_->errorText() : QString();
}

bool ScheduledRecordingsScreenModel::isEmpty() const { return !schedules_ || schedules_->count() == 0; }

namespace {

QVariantMap header(const QString &text)
{
    return {{QStringLiteral("kind"), QStringLiteral("header")}, {QStringLiteral("text"), text}};
}

QVariantMap row(const ScheduledRecording &s, bool upcoming, const QDateTime &now)
{
    const QString status = scheduleStatusLabel(s);
    QString tone;
    if (s.status == u"failed")
        tone = QStringLiteral("error");
    else if (s.isRunning())
        tone = QStringLiteral("primary");
    return {
        {QStringLiteral("kind"), QStringLiteral("schedule")},
        {QStringLiteral("schedule"), QVariant::fromValue(s)},
        {QStringLiteral("id"), s.id},
        {QStringLiteral("stationName"), s.stationName},
        {QStringLiteral("whenLine"), scheduleWhenLabel(s, now) + QStringLiteral(" \u00B7 ") +
                                         scheduleDurationLabel(s.duration.count() / 60)},
        {QStringLiteral("statusLine"), status},
        {QStringLiteral("statusTone"), tone},
        {QStringLiteral("upcoming"), upcoming},
        {QStringLiteral("running"), s.isRunning()},
        {QStringLiteral("canEdit"), upcoming && s.status == u"pending"},
        {QStringLiteral("actionLabel"), upcoming ? (s.isRunning() ? QStringLiteral("Stop") : QStringLiteral("Cancel"))
                                                 : QString()},
    };
}

} // namespace

QVariantList ScheduledRecordingsScreenModel::rows() const
{
    QVariantList out;
    if (!schedules_ || schedules_->hasError())
        return out;
    const QDateTime now = schedules_->now();
    const QList<ScheduledRecording> live = schedules_->live();
    const QList<ScheduledRecording> recent = schedules_->recent();
    if (!live.isEmpty())
        out.append(header(QStringLiteral("Upcoming")));
    for (const ScheduledRecording &s : live)
        out.append(row(s, true, now));
    if (!recent.isEmpty())
        out.append(header(QStringLiteral("Recent")));
    for (const ScheduledRecording &s : recent)
        out.append(row(s, false, now));
    return out;
}

std::optional<ScheduledRecording> ScheduledRecordingsScreenModel::find(const QString &id) const
{
    if (schedules_)
        for (const ScheduledRecording &s : schedules_->state().schedules)
            if (s.id == id)
                return s;
    return std::nullopt;
}

QVariantMap ScheduledRecordingsScreenModel::cancelPrompt(const QString &id) const
{
    const auto schedule = find(id);
    if (!schedule)
        return {};
    const CancelPrompt p = cancelPromptFor(*schedule);
    return {{QStringLiteral("title"), p.title},
            {QStringLiteral("text"), p.text},
            {QStringLiteral("mainLabel"), p.mainLabel},
            {QStringLiteral("offersSeries"), p.offersSeries}};
}

void ScheduledRecordingsScreenModel::cancel(const QString &id, const QString &choice)
{
    if (!schedules_ || (choice != u"one" && choice != u"series"))
        return;
    auto run = [](QPointer<ScheduledRecordingsScreenModel> self, QPointer<ScheduledRecordingsNotifier> holder,
                  QString id, bool series) -> QCoro::Task<void> {
        QString failure;
        const int account = holder ? holder->accountEpoch() : 0;
        try {
            if (holder) {
                auto pending = holder->cancel(id, series);
                co_await std::move(pending);
            }
        } catch (const std::exception &e) {
            failure = wavorly::errorText(e);
        }
        // The user who asked may have left: the next account hears nothing of it.
        if (self && holder && holder->accountEpoch() == account && !failure.isEmpty())
            Q_EMIT self->notice(QStringLiteral("Could not cancel: ") + failure);
    };
    detach(run(this, schedules_, id, choice == u"series"), QStringLiteral("cancelling a schedule"));
}

void ScheduledRecordingsScreenModel::refresh()
{
    if (schedules_)
        schedules_->refresh();
}

// ---- the editor

ScheduleEditorModel::ScheduleEditorModel(QObject *parent) : QObject(parent) {}

ScheduleEditorModel::~ScheduleEditorModel() = default;

void ScheduleEditorModel::componentComplete() { initialise(); }

void ScheduleEditorModel::setSchedules(ScheduledRecordingsNotifier *schedules)
{
    if (schedules_ == schedules)
        return;
    schedules_ = schedules;
    if (initialised_ && schedules_ && !tick_) {
        tick_ = schedules_->clock()->createTimer([this] { Q_EMIT changed(); });
        tick_->start(std::chrono::seconds(15), true);
    }
    Q_EMIT changed();
}

QVariant ScheduleEditorModel::scheduleVariant() const
{
    return schedule_ ? QVariant::fromValue(*schedule_) : QVariant();
}

void ScheduleEditorModel::setScheduleVariant(const QVariant &schedule)
{
    if (schedule.canConvert<ScheduledRecording>() && schedule.value<ScheduledRecording>().valid())
        schedule_ = schedule.value<ScheduledRecording>();
    else
        schedule_.reset();
    if (initialised_)
        initialise();
    Q_EMIT changed();
}

QVariant ScheduleEditorModel::stationVariant() const
{
    return station_ ? QVariant::fromValue(*station_) : QVariant();
}

void ScheduleEditorModel::setStationVariant(const QVariant &station)
{
    // A schedule's station cannot be changed.
    if (editMode() || !station.canConvert<RadioStation>())
        return;
    const RadioStation picked = station.value<RadioStation>();
    if (picked.stationUuid.isEmpty())
        return;
    station_ = picked;
    stationUuid_ = picked.stationUuid;
    stationName_ = picked.name;
    Q_EMIT changed();
}

QDateTime ScheduleEditorModel::now() const
{
    return schedules_ ? schedules_->now() : QDateTime::currentDateTime();
}

void ScheduleEditorModel::initialise()
{
    const bool first = !initialised_;
    initialised_ = true;
    if (schedule_) {
        const QDateTime start = schedule_->startsAt.toLocalTime();
        date_ = start.date();
        time_ = QTime(start.time().hour(), start.time().minute());
        minutes_ = int(schedule_->duration.count() / 60);
        days_ = schedule_->days();
        stationUuid_ = schedule_->stationUuid;
        stationName_ = schedule_->stationName;
        station_.reset();
    } else {
        const QDateTime start = proposedScheduleStart(now());
        date_ = start.date();
        time_ = QTime(start.time().hour(), 0);
        minutes_ = 60;
        days_.clear();
    }
    if (first && schedules_ && !tick_) {
        tick_ = schedules_->clock()->createTimer([this] { Q_EMIT changed(); });
        tick_->start(std::chrono::seconds(15), true);
    }
    Q_EMIT changed();
}

QString ScheduleEditorModel::title() const
{
    return editMode() ? QStringLiteral("Edit Scheduled Recording") : QStringLiteral("Schedule Recording");
}

QString ScheduleEditorModel::stationLabel() const
{
    return stationUuid_.isEmpty() ? QStringLiteral("Choose a station") : stationName_;
}

QDateTime ScheduleEditorModel::startsAt() const { return QDateTime(date_, time_, Qt::LocalTime); }

QString ScheduleEditorModel::dateLabel() const { return scheduleDateLabel(date_); }
QString ScheduleEditorModel::timeLabel() const { return timeOfDayText(time_); }
QDate ScheduleEditorModel::firstDate() const { return now().addDays(-1).date(); }
QDate ScheduleEditorModel::lastDate() const { return now().addDays(60).date(); }

bool ScheduleEditorModel::isPast() const { return days_.isEmpty() && startsAt() < now(); }

QVariantList ScheduleEditorModel::lengthOptions() const
{
    QVariantList out;
    for (int m : kLengths)
        out.append(QVariantMap{{QStringLiteral("minutes"), m}, {QStringLiteral("label"), scheduleDurationLabel(m)}});
    return out;
}

int ScheduleEditorModel::lengthIndex() const
{
    int sixty = 0;
    for (int i = 0; i < int(std::size(kLengths)); ++i) {
        if (kLengths[i] == minutes_)
            return i;
        if (kLengths[i] == 60)
            sixty = i;
    }
    return sixty;
}

QVariantList ScheduleEditorModel::daysVariant() const { return weekdaySetToVariant(days_); }

QString ScheduleEditorModel::repeatText() const { return repeatSentence(days_, time_); }

QString ScheduleEditorModel::saveLabel() const
{
    if (saving_)
        return QStringLiteral("Saving\u2026");
    return editMode() ? QStringLiteral("Save Changes") : QStringLiteral("Schedule");
}

bool ScheduleEditorModel::canSave() const { return hasStation() && !saving_ && !isPast(); }

void ScheduleEditorModel::setDate(const QDate &date)
{
    if (!date.isValid() || date == date_)
        return;
    date_ = date;
    Q_EMIT changed();
}

void ScheduleEditorModel::setTime(int hour, int minute)
{
    const QTime time(hour, minute);
    if (!time.isValid() || time == time_)
        return;
    time_ = time;
    Q_EMIT changed();
}

void ScheduleEditorModel::setMinutes(int minutes)
{
    if (minutes <= 0 || minutes == minutes_)
        return;
    minutes_ = minutes;
    Q_EMIT changed();
}

void ScheduleEditorModel::setDays(const QVariant &days)
{
    days_ = weekdaySetFromVariant(days);
    Q_EMIT changed();
}

void ScheduleEditorModel::save()
{
    if (stationUuid_.isEmpty() || saving_)
        return;
    detach(runSave(), QStringLiteral("saving a schedule"));
}

QCoro::Task<void> ScheduleEditorModel::runSave()
{
    const QPointer<ScheduleEditorModel> self(this);
    const QPointer<ScheduledRecordingsNotifier> holder = schedules_;
    saving_ = true;
    Q_EMIT changed();
    const QDateTime start = startsAt();
    const std::chrono::seconds length = std::chrono::minutes(minutes_);
    const int mask = ScheduledRecording::maskFor(days_);
    QString failure;
    try {
        if (!holder)
            throw WavorlyException(QStringLiteral("Not logged in"));
        if (schedule_) {
            auto pending = holder->update(schedule_->id, start, length, mask);
            (void)co_await std::move(pending);
        } else {
            auto pending = holder->create(stationUuid_, start, length, mask);
            (void)co_await std::move(pending);
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    self->saving_ = false;
    Q_EMIT self->changed();
    if (failure.isEmpty()) {
        Q_EMIT self->saved();
        co_return;
    }
    const QString reason = folderErrorReason(failure, {});
    Q_EMIT self->notice(reason.isEmpty() ? QStringLiteral("Could not save: ") + failure : reason);
}

} // namespace wavorly
