#include "core/DateTimeText.h"

#include <QRegularExpression>

namespace wavorly {

namespace {

// The locale's short time form without its seconds, where a locale has them.
QString shortTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    format.remove(seconds);
    return format;
}

} // namespace

QString timeOfDayText(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, shortTimeFormat(locale));
}

QString dateTimeText(const QDateTime &moment, const QLocale &locale)
{
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + timeOfDayText(local.time(), locale);
}

QString weekdayDateText(const QDate &date, const QLocale &locale)
{
    return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + u' ' + locale.toString(date, QLocale::ShortFormat);
}

QString daysAtTimeText(const QString &days, const QTime &time, const QLocale &locale)
{
    return days + QStringLiteral(" at ") + timeOfDayText(time, locale);
}

QString localMinuteStampText(const QDateTime &moment) { return minuteStampAsReadText(moment.toLocalTime()); }

QString minuteStampAsReadText(const QDateTime &moment)
{
    // The C locale: the digits are the form, whatever language the user reads.
    return QLocale::c().toString(moment, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString monthDayText(const QDate &date) { return QStringLiteral("%1/%2").arg(date.month()).arg(date.day()); }

QString monthDayYearText(const QDate &date) { return monthDayText(date) + u'/' + QString::number(date.year()); }

bool twelveHourClock(const QLocale &locale)
{
    const QString format = shortTimeFormat(locale);
    // A day period in the pattern ("AP", "a") outside quotes: the hours count to 12.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u'a' || c == u'A'))
            return true;
    }
    return false;
}

} // namespace wavorly
