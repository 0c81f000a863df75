// Times written for the server and for files on disk, on a machine whose zone is not UTC (CTest runs
// this one under TZ=Asia/Kolkata, UTC+05:30): local times must not leave without their offset.
#include "core/Json.h"
#include "models/Recording.h"

#include <QtTest>

using namespace wavorly;

class TestJsonTimeZone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Without the zone the test would prove nothing.
        const QDateTime local(QDate(2024, 3, 1), QTime(15, 30), Qt::LocalTime);
        QCOMPARE(local.offsetFromUtc(), 5 * 3600 + 30 * 60);
    }

    // What is written names the instant; what was stored before (no offset, local) still reads back.
    void localTimesAreWrittenInUtc_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("written");
        QTest::newRow("local time") << QDateTime(QDate(2024, 3, 1), QTime(15, 30), Qt::LocalTime)
                                    << QStringLiteral("2024-03-01T10:00:00.000Z");
        QTest::newRow("read from an old file without offset")
            << *json::parseDateTime(QStringLiteral("2024-03-01T15:30:00.250"))
            << QStringLiteral("2024-03-01T10:00:00.250Z");
        QTest::newRow("across midnight") << QDateTime(QDate(2024, 3, 1), QTime(2, 0), Qt::LocalTime)
                                         << QStringLiteral("2024-02-29T20:30:00.000Z");
        QTest::newRow("utc stays") << QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC)
                                   << QStringLiteral("2024-03-01T10:00:00.000Z");
    }
    void localTimesAreWrittenInUtc()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, written);
        QCOMPARE(json::formatDateTime(time), written);
        const std::optional<QDateTime> back = json::parseDateTime(json::formatDateTime(time));
        QVERIFY(back);
        QCOMPARE(back->toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    }

    // A recording started now on this machine reaches the server as the same instant.
    void recordingTimesTravelInUtc()
    {
        Recording rec;
        rec.id = QStringLiteral("r1");
        rec.startedAt = QDateTime(QDate(2024, 3, 1), QTime(15, 30), Qt::LocalTime);
        rec.endedAt = rec.startedAt.addSecs(90);
        const QJsonObject sent = rec.toJson().toQJsonObject();
        QCOMPARE(sent.value(u"startedAt").toString(), u"2024-03-01T10:00:00.000Z");
        QCOMPARE(sent.value(u"endedAt").toString(), u"2024-03-01T10:01:30.000Z");
        const Recording back = Recording::fromJson(sent);
        QCOMPARE(back.startedAt.toMSecsSinceEpoch(), rec.startedAt.toMSecsSinceEpoch());
        QCOMPARE(back.duration(), std::optional(std::chrono::milliseconds(90'000)));
    }
};

QTEST_GUILESS_MAIN(TestJsonTimeZone)
#include "tst_json_time_zone.moc"
