// The admin console's records as they read the server's JSON: duplicate groups and their members,
// station candidates with what the screens derive from them, history rows, counts and bulk outcomes.
#include "core/Json.h"
#include "models/DupGroup.h"
#include "models/StationCandidate.h"

#include <QtTest>

using namespace wavorly;

namespace {
QJsonObject obj(const char *text) { return json::parseObject(QByteArray(text)); }

template <class F> bool fails(F f)
{
    try {
        f();
    } catch (const std::exception &) {
        return true;
    }
    return false;
}
} // namespace

class TestAdminRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lenient counts: numbers lose their fraction, texts parse or give 0, anything else gives 0.
    void lenientIntegers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray("12") << qint64(12);
        QTest::newRow("real") << QByteArray("12.7") << qint64(12);
        QTest::newRow("negative real") << QByteArray("-3.9") << qint64(-3);
        QTest::newRow("integral real") << QByteArray("12345.0") << qint64(12345);
        QTest::newRow("text") << QByteArray("\"12\"") << qint64(12);
        QTest::newRow("text that is no number") << QByteArray("\"x\"") << qint64(0);
        QTest::newRow("text with a fraction") << QByteArray("\"12.5\"") << qint64(0);
        QTest::newRow("list") << QByteArray("[12]") << qint64(0);
        QTest::newRow("bool") << QByteArray("true") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("huge") << QByteArray("1e300") << qint64(0);
    }
    void lenientIntegers()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        const QByteArray member = "{\"stationuuid\":\"u\",\"votes\":" + value + ",\"bitrate\":" + value + "}";
        const DupMember m = DupMember::fromJson(json::parseObject(member));
        QCOMPARE(m.votes, expected);
        QCOMPARE(m.bitrate, expected);
        const StationCandidate c = StationCandidate::fromJson(json::parseObject("{\"fcc_facility_id\":" + value + "}"));
        QCOMPARE(c.fccFacilityId, expected);
    }

    void dupGroups()
    {
        const DupGroup g = DupGroup::fromJson(obj(
            "{\"id\":\"7\",\"class\":\"near_name\",\"canonical\":\"a\",\"status\":\"confirmed\",\"decided_at\":\"2024-05-01T10:20:00Z\", \"notes\":null,\"key\":null,\"members\":[{\"stationuuid\":\"a\",\"name\":null,\"votes\":3,\"bitrate\":0,\"url\":null,\"is_canonical\":true}, {\"stationuuid\":\"b\",\"name\":\"B\",\"votes\":\"12\",\"bitrate\":128,\"url\":\"http://x/\"}]}"));
        QCOMPARE(g.id, qint64(7));
        QVERIFY(g.isMerged());
        QVERIFY(!g.isPending());
        QVERIFY(!g.canConfirm());
        QCOMPARE(g.decidedAt, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(10, 20), Qt::UTC)));
        QCOMPARE(g.notes, std::nullopt);
        QCOMPARE(g.members.size(), 2);
        QCOMPARE(g.members[0].name, QString());
        QCOMPARE(g.members[0].url, QString());
        QCOMPARE(g.members[1].votes, qint64(12));

        const char *base = "{\"id\":1,\"class\":\"x\",\"canonical\":\"a\",\"status\":\"pending\"";
        auto with = [base](const char *tail) { return json::parseObject(QByteArray(base) + tail); };
        QVERIFY(DupGroup::fromJson(with("}")).members.isEmpty());
        QVERIFY(DupGroup::fromJson(with(",\"members\":null}")).members.isEmpty());
        QCOMPARE(DupGroup::fromJson(with(",\"decided_at\":\"yesterday\"}")).decidedAt, std::nullopt);
        QVERIFY(fails([&] { DupGroup::fromJson(with(",\"decided_at\":17}")); }));
        QVERIFY(fails([&] { DupGroup::fromJson(with(",\"key\":3}")); }));
        QVERIFY(fails([&] { DupGroup::fromJson(with(",\"members\":[1]}")); }));
        QVERIFY(fails([&] { DupGroup::fromJson(obj("{\"id\":1,\"canonical\":\"a\",\"status\":\"pending\"}")); }));
        QVERIFY(DupGroup::fromJson(with(",\"status\":\"undone\"}")).canConfirm());

        QCOMPARE(dupClassLabel(u"exact_url_named"_qs), u"Same stream, different names"_qs);
        QCOMPARE(dupClassLabel(u"near_name"_qs), u"Near-identical name, different URL"_qs);
        QCOMPARE(dupClassLabel(u"exact_url"_qs), u"Same stream, same name"_qs);
        QCOMPARE(dupClassLabel(u"by_logo"_qs), u"by_logo"_qs);
        const DupStat s = DupStat::fromJson(obj("{\"class\":\"exact_url\",\"status\":\"pending\",\"groups\":\"4\",\"members\":9}"));
        QCOMPARE(s.groups, qint64(4));
    }

    void candidateDefaults()
    {
        const StationCandidate c = StationCandidate::fromJson(obj("{\"fcc_facility_id\":12345}"));
        QCOMPARE(c.fccFacilityId, qint64(12345));
        QCOMPARE(c.status, u"new"_qs);
        QCOMPARE(StationCandidate::statusLabel(c.status), u"Not yet tried"_qs);
        QVERIFY(c.label.isEmpty() && c.wikidataQid.isEmpty() && c.formats.isEmpty());
        QCOMPARE(c.attempts, qint64(0));
        QCOMPARE(c.bitrate, qint64(0));
        QVERIFY(!c.callsign && !c.website && !c.streamUrl && !c.stationListed && !c.nextAttemptAt && !c.notes);
        QVERIFY(c.hints().isEmpty());
        QCOMPARE(c.place(), QString());
    }

    void candidateValues()
    {
        const StationCandidate c = StationCandidate::fromJson(obj(
            "{\"fcc_facility_id\":\"77\",\"frequency\":88.5,\"bitrate\":\"128\",\"formats\":[\"news\",3],\"station_listed\":false, \"next_attempt_at\":\"not a date\",\"city\":\"Oakland\",\"state\":\"\",\"owner\":17}"));
        QCOMPARE(c.frequency, std::optional<QString>(u"88.5"_qs));
        QCOMPARE(c.bitrate, qint64(128));
        QCOMPARE(c.formats, (QStringList{u"news"_qs, u"3"_qs}));
        QCOMPARE(c.stationListed, std::optional<bool>(false));
        QCOMPARE(c.nextAttemptAt, std::nullopt);
        QCOMPARE(c.owner, std::optional<QString>(u"17"_qs));
        QCOMPARE(c.place(), u"Oakland"_qs);
        QVERIFY(fails([] { StationCandidate::fromJson(obj("{\"status\":3}")); }));
        QVERIFY(fails([] { StationCandidate::fromJson(obj("{\"next_attempt_at\":5}")); }));
        QVERIFY(fails([] { StationCandidate::fromJson(obj("{\"formats\":\"news\"}")); }));
        QVERIFY(fails([] { StationCandidate::fromJson(obj("{\"station_listed\":\"yes\"}")); }));
        QVERIFY(fails([] { StationCandidate::fromJson(obj("{\"label\":1}")); }));
        QCOMPARE(StationCandidate::statusLabel(u"paused"_qs), u"paused"_qs);
        QCOMPARE(StationCandidate::statusLabel(u"resolved"_qs), u"Held for review"_qs);
    }

    void titles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::newRow("call, frequency, band") << QByteArray("{\"callsign\":\"KQED\",\"frequency\":\"88.5\",\"band\":\"FM\"}") << u"KQED 88.5 FM"_qs;
        QTest::newRow("no band") << QByteArray("{\"callsign\":\"KQED\",\"frequency\":\"88.5\"}") << u"KQED"_qs;
        QTest::newRow("label without a call") << QByteArray("{\"label\":\"Radio X\"}") << u"Radio X"_qs;
        QTest::newRow("empty call stays") << QByteArray("{\"callsign\":\"\",\"label\":\"Radio X\"}") << QString();
        QTest::newRow("whole number") << QByteArray("{\"callsign\":\"WABC\",\"frequency\":1010.0,\"band\":\"AM\"}") << u"WABC 1010 AM"_qs;
        QTest::newRow("shortest decimal") << QByteArray("{\"callsign\":\"K\",\"frequency\":\"88.50\",\"band\":\"FM\"}") << u"K 88.5 FM"_qs;
        QTest::newRow("not a number") << QByteArray("{\"callsign\":\"K\",\"frequency\":\"n/a\",\"band\":\"FM\"}") << u"K n/a FM"_qs;
    }
    void titles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QCOMPARE(StationCandidate::fromJson(json::parseObject(json)).title(), title);
    }

    void callSigns_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("base");    // "-" for none
        QTest::addColumn<QString>("fccPath"); // "-" for none
        QTest::newRow("KQED-FM") << u"KQED-FM"_qs << u"FM"_qs << u"KQED"_qs << u"fm-profile/KQED"_qs;
        QTest::newRow("lower case, blank") << u"kqed-fm "_qs << u"am"_qs << u"KQED"_qs << u"am-profile/KQED"_qs;
        QTest::newRow("HD2") << u"WBHM-HD2"_qs << u"FM"_qs << u"WBHM"_qs << u"fm-profile/WBHM"_qs;
        QTest::newRow("translator") << u"W207BX"_qs << u"FM"_qs << u"W207BX"_qs << u"fm-profile/W207BX"_qs;
        QTest::newRow("FM1 suffix") << u"KUOW-FM1"_qs << u"FM"_qs << u"-"_qs << u"-"_qs;
        QTest::newRow("dash inside") << u"K-ABC"_qs << u"FM"_qs << u"-"_qs << u"-"_qs;
        QTest::newRow("trailing line break") << u"KQED\n-FM"_qs << u"FM"_qs << u"-"_qs << u"-"_qs;
        QTest::newRow("FM-HD band") << u"KQED"_qs << u"FM-HD"_qs << u"KQED"_qs << u"-"_qs;
        QTest::newRow("no band") << u"KQED"_qs << QString() << u"KQED"_qs << u"-"_qs;
    }
    void callSigns()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, band);
        QFETCH(QString, base);
        QFETCH(QString, fccPath);
        QJsonObject o{{u"callsign"_qs, callsign}, {u"wikidata_qid"_qs, u"Q42"_qs}};
        if (!band.isEmpty())
            o.insert(u"band"_qs, band);
        const StationCandidate c = StationCandidate::fromJson(o);
        QCOMPARE(c.baseCall().value_or(u"-"_qs), base);
        QCOMPARE(c.fccPublicFileUrl().value_or(u"-"_qs),
                 fccPath == u"-" ? fccPath : QString::fromUtf16(StationCandidate::kFccPublicFileBase) + fccPath);
        QCOMPARE(c.wikidataUrl(), QString::fromUtf16(StationCandidate::kWikidataBase) + u"/wiki/Q42"_qs);
    }

    void hints()
    {
        auto hintsOf = [](const QString &notes) {
            return StationCandidate::fromJson(QJsonObject{{u"notes"_qs, notes}}).hints();
        };
        QCOMPARE(hintsOf(u"tried it\nhint: homepage https://k.example/listen). more"_qs),
                 (QList<CandidateHint>{{u"homepage"_qs, u"https://k.example/listen"_qs}}));
        QCOMPARE(hintsOf(u"hint: a http://x/?q=1 and hint: b_2 https://y/;,."_qs),
                 (QList<CandidateHint>{{u"a"_qs, u"http://x/?q=1"_qs}, {u"b_2"_qs, u"https://y/"_qs}}));
        QVERIFY(hintsOf(u"Hint: homepage https://k.example/"_qs).isEmpty());
        QVERIFY(hintsOf(u"hint: homepage ftp://k.example/"_qs).isEmpty());
        QVERIFY(hintsOf(u"nohint: homepage https://k.example/"_qs).isEmpty());
    }

    void historyAndCounts()
    {
        const CandidateLogEntry e = CandidateLogEntry::fromJson(obj("{\"at\":\"2024-01-02T03:04:00Z\",\"event\":\"held\",\"actor\":null,\"detail\":5,\"x\":1}"));
        QVERIFY(e.at.has_value());
        QCOMPARE(e.actor, QString());
        QCOMPARE(e.detail, std::optional<QString>(u"5"_qs));
        QCOMPARE(CandidateLogEntry::fromJson(obj("{\"at\":\"soon\"}")).at, std::nullopt);
        QVERIFY(fails([] { CandidateLogEntry::fromJson(obj("{\"event\":1}")); }));
        QCOMPARE(CandidateStat::fromJson(obj("{\"status\":\"new\",\"count\":3.9}")).count, qint64(3));
        QVERIFY(fails([] { CandidateStat::fromJson(obj("{\"count\":3}")); }));
    }

    void bulkResults()
    {
        const BulkResult b = BulkResult::fromJson(obj("{\"ok\":[1,\"2\"],\"failed\":[{\"fid\":3}]}"));
        QCOMPARE(b.ok, (QList<qint64>{1, 2}));
        QCOMPARE(b.failed, (QList<std::pair<qint64, QString>>{{3, u"failed"_qs}}));
        QVERIFY(BulkResult::fromJson(obj("{\"ok\":[]}")).failed.isEmpty());
        const BulkResult twice = BulkResult::fromJson(
            obj("{\"failed\":[{\"fid\":5,\"error\":\"a\"},{\"fid\":\"6\",\"error\":\"b\"},{\"fid\":5.2,\"error\":\"c\"}]}"));
        QCOMPARE(twice.failed, (QList<std::pair<qint64, QString>>{{5, u"c"_qs}, {6, u"b"_qs}}));
        QVERIFY(fails([] { BulkResult::fromJson(obj("{\"failed\":[{\"fid\":1,\"error\":2}]}")); }));
    }
};

QTEST_GUILESS_MAIN(TestAdminRecords)
#include "tst_admin_records.moc"
