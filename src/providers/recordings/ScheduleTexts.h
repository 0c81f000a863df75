#pragma once
// The texts of the scheduled-recording screens, from a schedule and "now". Times are local times:
// both the start and "now" are turned into local time first, and days are counted on the calendar.

#include "core/DateTimeText.h"
#include "models/ScheduledRecording.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>

namespace wavorly {

// "15 min", "1 h 30 min", "4 h".
QString scheduleDurationLabel(qint64 minutes);
// Calendar days from `today` to `day` (a day on which the clocks change still counts as one).
qint64 calendarDaysBetween(const QDate &today, const QDate &day);
// The day part and " at " and the time: daysLabel for a series; else "Today", "Tomorrow", "Yesterday",
// or the short weekday and month/day ("Sat 3/28").
QString scheduleWhenLabel(const QDateTime &start, const QSet<int> &days, const QDateTime &now);
QString scheduleWhenLabel(const ScheduledRecording &schedule, const QDateTime &now);
// "Recording now", "Saved 2 tracks · 3.5 MB", "Failed: reason", "Stopped — kept 1 track", ...; "" for pending.
QString scheduleStatusLabel(const ScheduledRecording &schedule);
// Bytes in MiB with one decimal and " MB".
QString megabytesLabel(qint64 bytes);

// What the cancel dialog asks for one schedule.
struct CancelPrompt
{
    QString title;
    QString text;
    QString mainLabel;     // returns "one"
    bool offersSeries = false; // a "Stop series" button, which returns "series"
};
CancelPrompt cancelPromptFor(const ScheduledRecording &schedule);

// The editor's proposal for a new schedule: the whole hour of now plus one hour (23:30 gives 00:00 of
// the next day).
QDateTime proposedScheduleStart(const QDateTime &now);
// The start date button's label: the short weekday and month/day/year ("Mon 1/5/2026").
QString scheduleDateLabel(const QDate &date);
// Under the weekday chips: "Records once on the chosen day." or "<days> at <time>, until you stop it.".
QString repeatSentence(const QSet<int> &days, const QTime &time);

} // namespace wavorly
