// What the admin cards derive from their records: which links may open, the time line of a candidate,
// the stand-alone station a candidate plays, and the cells of the duplicate comparison.
#include "core/Json.h"
#include "providers/admin/CandidateQueueModel.h"
#include "providers/admin/DupQueueModel.h"

#include <QtTest>

using namespace wavorly;

class TestAdminCardRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openableLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://k.example/listen"_qs << true;
        QTest::newRow("http, upper-case scheme") << u"HTTP://k.example/"_qs << true;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs << false;
        QTest::newRow("a program") << u"ms-settings:privacy"_qs << false;
        QTest::newRow("no host") << u"http:///x"_qs << false;
        QTest::newRow("no scheme") << u"k.example/listen"_qs << false;
        QTest::newRow("empty") << QString() << false;
    }
    void openableLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QCOMPARE(openableUrl(text).has_value(), opens);
    }

    void candidateTimeLine()
    {
        auto when = [](const char *json) { return candidateWhen(StationCandidate::fromJson(json::parseObject(json))); };
        const QString next = QDateTime(QDate(2024, 7, 1), QTime(3, 0), Qt::UTC).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs);
        QCOMPARE(when("{\"status\":\"unresolved\",\"attempts\":1,\"next_attempt_at\":\"2024-07-01T03:00:00Z\"}"),
                 u"1 attempt · next "_qs + next);
        QCOMPARE(when("{\"status\":\"unresolved\",\"attempts\":3,\"next_attempt_at\":\"2024-07-01T03:00:00Z\"}"),
                 u"3 attempts · next "_qs + next);
        QVERIFY(when("{\"status\":\"resolved\",\"resolved_at\":\"2024-07-01T03:00:00Z\"}").startsWith(u"resolved "_qs));
        QVERIFY(when("{\"seeded_at\":\"2024-07-01T03:00:00Z\"}").startsWith(u"seeded "_qs));
        QCOMPARE(when("{}"), QString());
    }

    // The cards' stamps: local time to the minute on the 24-hour clock ("2024-03-05 15:07"), the same
    // digits in any locale. The test runs an hour east of UTC (two in summer).
    void stampsInLocalTimeToTheMinute_data()
    {
        QTest::addColumn<bool>("dup"); // else a candidate
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("text");
        QTest::newRow("candidate, next try in winter")
            << false << QByteArray(R"({"status":"unresolved","attempts":1,"next_attempt_at":"2024-03-05T14:07:09Z"})")
            << u"1 attempt · next 2024-03-05 15:07"_qs;
        QTest::newRow("candidate resolved, past midnight in summer")
            << false << QByteArray(R"({"status":"resolved","resolved_at":"2024-07-01T22:30:00Z"})") << u"resolved 2024-07-02 00:30"_qs;
        QTest::newRow("candidate seeded with an offset")
            << false << QByteArray(R"({"seeded_at":"2024-03-05T14:07:09-05:00"})") << u"seeded 2024-03-05 20:07"_qs;
        QTest::newRow("a duplicate group decided")
            << true << QByteArray(R"({"id":7,"class":"exact_url","canonical":"a","status":"confirmed","decided_at":"2024-05-01T10:20:00Z","members":[]})")
            << u"decided 2024-05-01 12:20"_qs;
        QTest::newRow("decided in the last minute of the year")
            << true << QByteArray(R"({"id":8,"class":"exact_url","canonical":"a","status":"rejected","decided_at":"2024-12-31T23:59:59Z","members":[]})")
            << u"decided 2025-01-01 00:59"_qs;
    }
    void stampsInLocalTimeToTheMinute()
    {
        QFETCH(bool, dup);
        QFETCH(QByteArray, record);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // the app's: a 12-hour clock
        if (dup) {
            DupCardModel card(nullptr);
            card.setGroupValue(DupGroup::fromJson(json::parseObject(record)));
            QCOMPARE(card.decidedText(), text);
        } else {
            QCOMPARE(candidateWhen(StationCandidate::fromJson(json::parseObject(record))), text);
        }
        QLocale::setDefault(before);
    }

    void standAloneStation()
    {
        const StationCandidate c = StationCandidate::fromJson(json::parseObject(
            "{\"fcc_facility_id\":77,\"callsign\":\"KQED\",\"stream_url\":\"http://s.example/live\",\"city\":\"SF\","
            "\"state\":\"CA\",\"codec\":\"MP3\",\"bitrate\":128}"));
        const RadioStation s = candidateStation(c);
        QCOMPARE(s.stationUuid, u"candidate-77"_qs);
        QCOMPARE(s.name, u"KQED"_qs);
        QCOMPARE(s.url, u"http://s.example/live"_qs);
        QCOMPARE(s.urlResolved, s.url);
        QCOMPARE(s.countryCode, u"US"_qs);
        QCOMPARE(s.region, u"CA"_qs);
        QCOMPARE(s.bitrate, qint64(128));
        QVERIFY(!s.version);
    }

    // The members a confirm merges: excluding all but the canonical one leaves nothing to merge; the
    // canonical member can be neither excluded nor starred; a new status forgets the choices.
    void mergeChoices()
    {
        DupCardModel card(nullptr);
        const DupGroup pending = DupGroup::fromJson(json::parseObject(
            "{\"id\":9,\"class\":\"exact_url\",\"canonical\":\"a\",\"status\":\"pending\",\"members\":["
            "{\"stationuuid\":\"a\",\"bitrate\":0},{\"stationuuid\":\"b\"},{\"stationuuid\":\"c\",\"bitrate\":64}]}"));
        card.setGroupValue(pending);
        QCOMPARE(card.confirmText(), u"Confirm · merge 2"_qs);
        card.setIncluded(u"a"_qs, false); // the canonical one stays in
        QCOMPARE(card.mergeCount(), 2);
        card.setIncluded(u"b"_qs, false);
        card.setIncluded(u"c"_qs, false);
        QCOMPARE(card.confirmText(), u"Confirm · merge 0"_qs);
        QVERIFY(!card.confirmEnabled());
        card.makeCanonical(u"b"_qs); // excluded: cannot be the canonical one
        QCOMPARE(card.canonical(), u"a"_qs);
        card.setIncluded(u"b"_qs, true);
        card.makeCanonical(u"b"_qs);
        QCOMPARE(card.canonical(), u"b"_qs);
        QCOMPARE(card.mergeCount(), 1); // a; c stays out
        const QVariantList members = card.members();
        QCOMPARE(members[0].toMap().value(u"votes"_qs).toString(), u"0 votes"_qs);
        QCOMPARE(members[2].toMap().value(u"votes"_qs).toString(), u"0 votes · 64k"_qs);
        QVERIFY(!members[1].toMap().value(u"checkEnabled"_qs).toBool());
        QCOMPARE(members[1].toMap().value(u"name"_qs).toString(), u"(no name)"_qs);
        DupGroup confirmed = pending;
        confirmed.status = u"confirmed"_qs;
        card.setGroupValue(confirmed);
        QCOMPARE(card.canonical(), u"a"_qs);
        QVERIFY(!card.canConfirm());
        card.makeCanonical(u"c"_qs); // nothing to choose on a merged group
        QCOMPARE(card.canonical(), u"a"_qs);
    }

    void comparisonCells()
    {
        const QJsonObject r = json::parseObject(
            "{\"tags\":[\"news\",\"talk\"],\"geo_lat\":37.5,\"votes\":12,\"name\":\"  X  \",\"homepage\":null}");
        QCOMPARE(compareCell(r, u"tags"_qs), u"news, talk"_qs);
        QCOMPARE(compareCell(r, u"geo"_qs), QString()); // no longitude
        QCOMPARE(compareCell(r, u"votes"_qs), u"12"_qs);
        QCOMPARE(compareCell(r, u"name"_qs), u"X"_qs);
        QCOMPARE(compareCell(r, u"homepage"_qs), QString());
        QCOMPARE(compareCell(json::parseObject("{\"geo_lat\":1.5,\"geo_long\":-2}"), u"geo"_qs), u"1.5, -2"_qs);
        // The same tags as a list and as text read the same.
        QCOMPARE(compareCell(json::parseObject("{\"tags\":\"news, talk\"}"), u"tags"_qs), compareCell(r, u"tags"_qs));
        int adoptable = 0;
        for (const ComparedField &f : comparedFields())
            adoptable += f.adoptable ? 1 : 0;
        QCOMPARE(comparedFields().size(), 18);
        QCOMPARE(adoptable, 13);
    }
};

QTEST_GUILESS_MAIN(TestAdminCardRules)
#include "tst_admin_card_rules.moc"
