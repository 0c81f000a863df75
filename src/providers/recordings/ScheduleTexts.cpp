#include "providers/recordings/ScheduleTexts.h"

#include "providers/recordings/RecordingRules.h"

#include "providers/alarms/Weekdays.h"

namespace wavorly {

QString scheduleDurationLabel(qint64 minutes)
{
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    if (minutes % 60 == 0)
        return QString::number(minutes / 60) + QStringLiteral(" h");
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

qint64 calendarDaysBetween(const QDate &today, const QDate &day) { return today.daysTo(day); }

QString scheduleWhenLabel(const QDateTime &start, const QSet<int> &days, const QDateTime &now)
{
    const QDateTime localStart = start.toLocalTime();
    QString dayPart;
    if (!days.isEmpty()) {
        dayPart = daysLabel(days);
    } else {
        const qint64 distance = calendarDaysBetween(now.toLocalTime().date(), localStart.date());
        if (distance == 0)
            dayPart = QStringLiteral("Today");
        else if (distance == 1)
            dayPart = QStringLiteral("Tomorrow");
        else if (distance == -1)
            dayPart = QStringLiteral("Yesterday");
        else
            dayPart = shortDayName(localStart.date().dayOfWeek()) + u' ' + monthDayText(localStart.date());
    }
    return daysAtTimeText(dayPart, localStart.time());
}

QString scheduleWhenLabel(const ScheduledRecording &schedule, const QDateTime &now)
{
    return scheduleWhenLabel(schedule.startsAt, schedule.days(), now);
}

QString megabytesLabel(qint64 bytes)
{
    const QString mb = QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    // Something saved is not "0.0 MB": under a tenth of one it reads as the rows read it.
    return bytes > 0 && mb == u"0.0 MB" ? fileSizeText(bytes) : mb;
}

namespace {
QString tracksWord(qint64 n) { return n == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"); }
} // namespace

QString scheduleStatusLabel(const ScheduledRecording &s)
{
    if (s.isRunning())
        return QStringLiteral("Recording now");
    if (s.status == u"done") {
        if (s.tracks == 0)
            return QStringLiteral("Done \u2014 nothing saved");
        return QStringLiteral("Saved ") + QString::number(s.tracks) + tracksWord(s.tracks) + QStringLiteral(" \u00B7 ") +
               megabytesLabel(s.bytesWritten);
    }
    if (s.status == u"failed")
        return s.failReason && !s.failReason->isEmpty() ? QStringLiteral("Failed: ") + *s.failReason
                                                        : QStringLiteral("Failed");
    if (s.status == u"canceled") {
        if (s.tracks < 1)
            return QStringLiteral("Canceled");
        return QStringLiteral("Stopped \u2014 kept ") + QString::number(s.tracks) + tracksWord(s.tracks);
    }
    return {};
}

CancelPrompt cancelPromptFor(const ScheduledRecording &s)
{
    CancelPrompt out;
    const bool repeating = s.repeatDays != 0;
    if (s.isRunning()) {
        out.title = QStringLiteral("Stop recording?");
        out.text = QStringLiteral("Stops the capture of ") + s.stationName +
                   QStringLiteral(" now. Tracks already saved are kept.");
        out.mainLabel = QStringLiteral("Stop");
    } else if (repeating) {
        out.title = QStringLiteral("Cancel recording?");
        out.text = QStringLiteral("Skip just this occurrence, or stop the whole ") + daysLabel(s.days()).toLower() +
                   QStringLiteral(" schedule?");
        out.mainLabel = QStringLiteral("Skip this one");
        out.offersSeries = true;
    } else {
        out.title = QStringLiteral("Cancel recording?");
        out.text = QStringLiteral("Remove the scheduled recording of ") + s.stationName + u'?';
        out.mainLabel = QStringLiteral("Cancel recording");
    }
    return out;
}

QDateTime proposedScheduleStart(const QDateTime &now)
{
    const QDateTime later = now.toLocalTime().addSecs(3600);
    return QDateTime(later.date(), QTime(later.time().hour(), 0), Qt::LocalTime);
}

QString scheduleDateLabel(const QDate &date)
{
    return shortDayName(date.dayOfWeek()) + u' ' + monthDayYearText(date);
}

QString repeatSentence(const QSet<int> &days, const QTime &time)
{
    if (days.isEmpty())
        return QStringLiteral("Records once on the chosen day.");
    return daysAtTimeText(daysLabel(days), time) + QStringLiteral(", until you stop it.");
}

} // namespace wavorly
