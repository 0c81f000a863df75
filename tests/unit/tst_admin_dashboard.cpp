// The admin dashboard's cards from the server's overview document: counts, grouping, ages, the derived
// totals and the parts of the wrong JSON type.
#include "core/Json.h"
#include "providers/admin/AdminDashboard.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::dashboard;

namespace {
const QDateTime kNow(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);

QString ago(qint64 seconds) { return kNow.addSecs(-seconds).toString(Qt::ISODate); }

const Line *find(const Body &body, const QString &label)
{
    for (const Card &c : body.cards)
        for (const Line &l : c.lines)
            if (l.label == label)
                return &l;
    return nullptr;
}
} // namespace

class TestAdminDashboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbers()
    {
        QCOMPARE(grouped(1234567), u"1,234,567"_qs);
        QCOMPARE(grouped(999), u"999"_qs);
        QCOMPARE(grouped(1000), u"1,000"_qs);
        QCOMPARE(grouped(0), u"0"_qs);
        QCOMPARE(count(json::parseValue("17.9")), qint64(17));
        QCOMPARE(count(json::parseValue("\"17\"")), qint64(17));
        QCOMPARE(count(json::parseValue("\"x\"")), qint64(0));
        QCOMPARE(count(json::parseValue("null")), qint64(0));
    }

    void ages_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59 minutes") << QJsonValue(ago(59 * 60 + 30)) << u"59 min ago"_qs;
        QTest::newRow("47 hours") << QJsonValue(ago(47 * 3600 + 59 * 60)) << u"47 h ago"_qs;
        QTest::newRow("48 hours") << QJsonValue(ago(48 * 3600)) << u"2 days ago"_qs;
        QTest::newRow("null") << QJsonValue() << u"never"_qs;
        QTest::newRow("not a date") << QJsonValue(u"soon"_qs) << u"never"_qs;
    }
    void ages()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(age(value, kNow), expected);
    }

    void emptyOverview()
    {
        const Body body = build({}, kNow);
        QCOMPARE(body.cards.size(), 4);
        QCOMPARE(find(body, u"Catalog duplicates"_qs)->detail, u"groups pending · "_qs);
        QCOMPARE(find(body, u"Catalog duplicates"_qs)->value, u"0"_qs);
        QVERIFY(!find(body, u"Catalog duplicates"_qs)->highlight);
        QCOMPARE(find(body, u"Last probe"_qs)->value, u"never"_qs);
        QCOMPARE(find(body, u"Overrides"_qs)->detail, u"last change never"_qs);
        QCOMPARE(body.footer, u"snapshot never"_qs);
        QVERIFY(!find(body, u"ICY titles"_qs));
    }

    void catalogueAndReasons()
    {
        const Body body = build(json::parseObject(
            "{\"catalog\":{\"total\":2500,\"listed\":1000,\"unlisted_by\":["
            "{\"reason\":\"health:a\",\"count\":5},{\"reason\":\"health:b\",\"count\":40},"
            "{\"reason\":\"health:c\",\"count\":12},{\"reason\":\"health:d\",\"count\":40},"
            "{\"reason\":\"health:e\",\"count\":1},{\"reason\":\"upstream:failed\",\"count\":3},"
            "{\"reason\":\"upstream:unknown\",\"count\":4}],"
            "\"sources\":[{\"source\":\"us-seed\",\"total\":\"7\",\"listed\":2},{\"source\":null,\"total\":1}]},"
            "\"health\":{\"icy\":{}},"
            "\"dups\":[{\"status\":\"pending\",\"class\":\"near_name\",\"groups\":3},{\"status\":\"done\",\"groups\":9},"
            "{\"status\":\"pending\",\"class\":\"exact_url\",\"groups\":2},{\"status\":\"pending\",\"class\":\"near_name\",\"groups\":4}]}"),
            kNow);
        QCOMPARE(find(body, u"Rows"_qs)->value, u"2,500"_qs);
        QCOMPARE(find(body, u"Listed stations"_qs)->value, u"1,000"_qs);
        QCOMPARE(find(body, u"Unlisted"_qs)->value, u"\u2212 1,500"_qs);
        const Line *probe = find(body, u"  Failed our health probe"_qs);
        QCOMPARE(probe->value, u"98"_qs);
        QCOMPARE(probe->detail, u"b 40 · d 40 · c 12 · a 5"_qs);
        QCOMPARE(find(body, u"  Failed upstream's check"_qs)->value, u"7"_qs);
        QCOMPARE(find(body, u"  Wikidata / FCC seed"_qs)->detail, u"2 listed"_qs);
        QVERIFY(find(body, u"  "_qs));
        // The last entry of a class counts; classes in the order they first appear.
        const Line *dups = find(body, u"Catalog duplicates"_qs);
        QCOMPARE(dups->value, u"6"_qs);
        QCOMPARE(dups->detail, u"groups pending · Near-identical name, different URL: 4 · Same stream, same name: 2"_qs);
        QVERIFY(dups->highlight);
        QCOMPARE(dups->route, u"/admin/dups"_qs);
        QVERIFY(!find(body, u"ICY titles"_qs));
    }

    void healthSweep()
    {
        QByteArray statuses = "{\"status\":\"ok\",\"count\":100}";
        for (int i = 1; i <= 9; ++i)
            statuses += ",{\"status\":\"s" + QByteArray::number(i) + "\",\"count\":" + QByteArray::number(i) + "}";
        const Body body = build(json::parseObject("{\"health\":{\"by_status\":[" + statuses +
                                                  "],\"icy\":{\"yes\":5},\"checked_24h\":1200}}"),
                                kNow);
        const Card &health = body.cards[2];
        QCOMPARE(find(body, u"Streams OK"_qs)->value, u"100"_qs);
        QCOMPARE(find(body, u"Streams OK"_qs)->detail, u"45 not OK"_qs);
        int subs = 0;
        for (const Line &l : health.lines)
            subs += l.sub ? 1 : 0;
        QCOMPARE(subs, 6);
        QVERIFY(find(body, u"  s6"_qs));
        QVERIFY(!find(body, u"  s7"_qs));
        QCOMPARE(find(body, u"ICY titles"_qs)->detail, u"0 without · 0 unprobed · of listed OK streams"_qs);
        QCOMPARE(find(body, u"Last probe"_qs)->detail, u"1,200 probed in the last 24 h"_qs);
    }

    void resolver()
    {
        const Body body = build(json::parseObject(
            "{\"candidates\":{\"by_status\":[{\"status\":\"resolved\",\"count\":3},{\"status\":\"resolved\",\"count\":1234}],"
            "\"promoted_24h\":2,\"matched_24h\":1,\"held_24h\":\"4\"}}"),
            kNow);
        const Line *held = find(body, u"FCC wikidata"_qs);
        QCOMPARE(held->value, u"1234"_qs); // plain, and the last entry counts
        QVERIFY(held->highlight);
        QCOMPARE(find(body, u"  Held for review"_qs)->value, u"1,234"_qs);
        QCOMPARE(find(body, u"  Rejected"_qs)->value, u"0"_qs);
        QCOMPARE(find(body, u"Last 24 h"_qs)->value, u"2 added"_qs);
        QCOMPARE(find(body, u"Last 24 h"_qs)->detail, u"1 matched · 4 held · last activity never"_qs);
    }

    void wrongTypesFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("catalog a list") << QByteArray("{\"catalog\":[]}");
        QTest::newRow("dups an object") << QByteArray("{\"dups\":{}}");
        QTest::newRow("element not an object") << QByteArray("{\"dups\":[1]}");
        QTest::newRow("reason not text") << QByteArray("{\"catalog\":{\"unlisted_by\":[{\"reason\":1}]}}");
        QTest::newRow("pending without a class") << QByteArray("{\"dups\":[{\"status\":\"pending\",\"groups\":1}]}");
        QTest::newRow("status not text") << QByteArray("{\"candidates\":{\"by_status\":[{\"count\":1}]}}");
    }
    void wrongTypesFail()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json::JsonError, build(json::parseObject(json), kNow));
    }
};

QTEST_GUILESS_MAIN(TestAdminDashboard)
#include "tst_admin_dashboard.moc"
