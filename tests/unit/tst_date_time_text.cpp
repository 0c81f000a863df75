// The one way screens write moments: each kind in the locale's own order and clock, in local time
// (the test runs under TZ=Europe/Berlin), and the clock a time picker should count in.
#include "core/DateTimeText.h"

#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

class TestDateTimeText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachKindInItsLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("moment");   // 2026-12-17 04:17 UTC, 05:17 in Berlin
        QTest::addColumn<QString>("evening");  // 17:30
        QTest::addColumn<QString>("midnight"); // 00:05
        QTest::addColumn<QString>("weekday");  // Tuesday 2026-12-15
        QTest::addColumn<bool>("twelveHour");
        QTest::newRow("en_US") << u"en_US"_s << u"12/17/26 5:17 AM"_s << u"5:30 PM"_s << u"12:05 AM"_s
                               << u"Tue 12/15/26"_s << true;
        QTest::newRow("de_DE") << u"de_DE"_s << u"17.12.26 05:17"_s << u"17:30"_s << u"00:05"_s
                               << u"Di. 15.12.26"_s << false;
        QTest::newRow("en_GB") << u"en_GB"_s << u"17/12/2026 05:17"_s << u"17:30"_s << u"00:05"_s
                               << u"Tue 15/12/2026"_s << false;
    }
    void eachKindInItsLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, moment);
        QFETCH(QString, evening);
        QFETCH(QString, midnight);
        QFETCH(QString, weekday);
        QFETCH(bool, twelveHour);
        const QLocale l(locale);
        QCOMPARE(dateTimeText(QDateTime(QDate(2026, 12, 17), QTime(4, 17, 59), Qt::UTC), l), moment);
        QCOMPARE(timeOfDayText(QTime(17, 30, 12), l), evening);
        QCOMPARE(timeOfDayText(QTime(0, 5), l), midnight);
        QCOMPARE(weekdayDateText(QDate(2026, 12, 15), l), weekday);
        QCOMPARE(daysAtTimeText(u"Today"_s, QTime(17, 30), l), u"Today at "_s + evening);
        QCOMPARE(twelveHourClock(l), twelveHour);

        // Without a locale given: the default one, as every screen leaves it.
        const QLocale before;
        QLocale::setDefault(l);
        QCOMPARE(timeOfDayText(QTime(17, 30)), evening);
        QCOMPARE(DateTimeText().twelveHour(), twelveHour);
        QLocale::setDefault(before);
    }

    // A moment already in local time is not shifted again; a day in summer keeps its own offset.
    void localAndSummerMoments()
    {
        const QLocale de(u"de_DE"_s);
        QCOMPARE(dateTimeText(QDateTime(QDate(2026, 12, 17), QTime(5, 17), Qt::LocalTime), de), u"17.12.26 05:17"_s);
        QCOMPARE(dateTimeText(QDateTime(QDate(2026, 7, 1), QTime(22, 30), Qt::UTC), de), u"02.07.26 00:30"_s);
    }

    // The C locale's short time has seconds; the time of day never shows them.
    void noSecondsInAnyLocale()
    {
        QCOMPARE(timeOfDayText(QTime(9, 7, 42), QLocale::c()), u"09:07"_s);
        QVERIFY(!twelveHourClock(QLocale::c()));
    }
};

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_date_time_text.moc"
