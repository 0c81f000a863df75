#pragma once
// How screens write a moment for people: one form per kind, in the locale's own order and clock
// (the default locale unless one is given), always in local time. Stored and sent times stay ISO-8601.
// Some screens spell their form out digit by digit; those forms are the same in every locale.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

namespace wavorly {

// A date and time of day: the locale's short date, a blank, the time ("12/17/26 5:17 AM", "17.12.26 05:17").
QString dateTimeText(const QDateTime &moment, const QLocale &locale = QLocale());
// A time of day, without seconds ("5:17 AM", "05:17").
QString timeOfDayText(const QTime &time, const QLocale &locale = QLocale());
// A day with its weekday ("Tue 12/15/26", "Di. 15.12.26").
QString weekdayDateText(const QDate &date, const QLocale &locale = QLocale());
// Days with a time of day: "Today at 5:00 AM", "Mon, Wed at 17:30".
QString daysAtTimeText(const QString &days, const QTime &time, const QLocale &locale = QLocale());
// To the minute in local time, as the standard text starts: "2024-03-05 15:07".
QString localMinuteStampText(const QDateTime &moment);
// To the minute in the fields the moment was read with, not moved to local time: a time read with an
// offset is held in UTC, one read without stays as written ("2026-03-01 10:00").
QString minuteStampAsReadText(const QDateTime &moment);
// Month and day without leading zeros: "3/5".
QString monthDayText(const QDate &date);
// Month, day and the four-digit year without leading zeros: "3/5/2026".
QString monthDayYearText(const QDate &date);
// Whether the locale counts hours to 12 with a day period; time pickers follow it.
bool twelveHourClock(const QLocale &locale = QLocale());

// The same for QML: the time pickers ask which clock the labels beside them use.
class DateTimeText : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool twelveHourClock READ twelveHour CONSTANT)
    Q_PROPERTY(QString amText READ amText CONSTANT)
    Q_PROPERTY(QString pmText READ pmText CONSTANT)

public:
    using QObject::QObject;

    bool twelveHour() const { return twelveHourClock(); }
    QString amText() const { return QLocale().amText(); }
    QString pmText() const { return QLocale().pmText(); }
};

} // namespace wavorly
