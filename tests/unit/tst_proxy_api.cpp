// The relay client, checked on the wire through the stand-in's raw log.
#include "services/ProxyApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

class TestProxyApi : public QObject
{
    Q_OBJECT

    StandinServer server;

    // Makes a new client for each call; nullopt gives one without a bearer token. The temporary
    // lives to the end of the full expression, so await has to finish the call inside it.
    ProxyApi api(std::optional<QString> bearer = QStringLiteral("tok"))
    {
        ProxyApi p(server.baseUrl(), nullptr);
        p.setBearerToken(bearer);
        return p;
    }
    // Needs at least one recorded request, since last() on an empty list is not allowed.
    RecordedRequest last() { return server.requests().last(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
    }
    void init()
    {
        // A script that one test left unused would otherwise answer a call of the next; the route
        // from initTestCase stays.
        server.clearRequests();
        server.clearScripts();
    }

    void hlsStart()
    {
        server.script("POST", "/api/radio/hls/start",
                      StandinResponse::json("{\"stationKey\":\"k1\",\"playlistUrl\":\"http://x/p.m3u8\",\"nowPlayingUrl\":null}"));
        const HlsStart started = await(api().hlsStart(u"tok"_qs, u"http://radio.test/live"_qs));
        QCOMPARE(started.stationKey, u"k1"_qs);
        QCOMPARE(started.playlistUrl, u"http://x/p.m3u8"_qs);
        // A JSON null for nowPlayingUrl is accepted and read as no value, unlike the missing
        // playlistUrl below, which fails the call.
        QVERIFY(!started.nowPlayingUrl);
        QCOMPARE(last().body, QByteArray("{\"url\":\"http://radio.test/live\"}"));
        QCOMPARE(last().header("Authorization").value(), QByteArray("Bearer tok"));
        // With a bearer token set, the session goes in the header alone; the query form is checked
        // in tokenlessObjectSendsSession.
        QVERIFY(!last().hasQuery);

        server.script("POST", "/api/radio/hls/start", StandinResponse::text("relay busy", 503));
        QCOMPARE(failureOf(api().hlsStart(u"tok"_qs, u"u"_qs)), u"Exception: HTTP 503: relay busy"_qs);
        server.script("POST", "/api/radio/hls/start", StandinResponse::json("{\"stationKey\":\"k1\"}"));
        QVERIFY(!failureOf(api().hlsStart(u"tok"_qs, u"u"_qs)).isEmpty());
        server.script("POST", "/api/radio/hls/start", StandinResponse::json("{\"stationKey\":7,\"playlistUrl\":\"p\"}"));
        QVERIFY(failureOf(api().hlsStart(u"tok"_qs, u"u"_qs)).contains(u"stationKey"_qs));
    }

    void tokenlessObjectSendsSession()
    {
        // The slashes in the key must become %2F, or k/../x would be read as several path segments
        // and lead to another resource.
        await(api(std::nullopt).hlsKeepalive(u"sess"_qs, u"k/../x"_qs));
        QCOMPARE(last().target, QByteArray("/api/radio/hls/k%2F..%2Fx/keepalive?session=sess"));
        QVERIFY(!last().header("Authorization"));
    }

    void prefetchOnlyWithUrls()
    {
        await(api().hlsPrefetch(u"tok"_qs, {}));
        QCOMPARE(server.requests().size(), 0);
        await(api().hlsPrefetch(u"tok"_qs, {u"http://a"_qs, u"http://b"_qs}));
        QCOMPARE(last().body, QByteArray("{\"urls\":[\"http://a\",\"http://b\"]}"));
    }

    void relayUrl_data()
    {
        QTest::addColumn<std::optional<QString>>("sid");
        QTest::addColumn<QString>("query");
        // The station address is encoded whole, so its own ? and & cannot end the url parameter
        // early: b=1&c=d e becomes b%3D1%26c%3Dd+e.
        QTest::newRow("no sid") << std::optional<QString>() << u"url=http%3A%2F%2Fr.test%2Fa%3Fb%3D1%26c%3Dd+e&session=t"_qs;
        QTest::newRow("sid") << std::optional<QString>(u"s1"_qs)
                             << u"url=http%3A%2F%2Fr.test%2Fa%3Fb%3D1%26c%3Dd+e&session=t&sid=s1"_qs;
    }
    void relayUrl()
    {
        QFETCH(std::optional<QString>, sid);
        QFETCH(QString, query);
        const QString url = api().relayUrl(u"t"_qs, u"http://r.test/a?b=1&c=d e"_qs, sid);
        QCOMPARE(url, server.baseUrl() + u"/api/radio/relay?"_qs + query);
    }

    void casts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the call fails
        QTest::addColumn<QString>("firstSink");
        QTest::newRow("null list") << QByteArray("{\"casts\":null}") << 0 << QString();
        QTest::newRow("no list") << QByteArray("{}") << 0 << QString();
        QTest::newRow("null sink id") << QByteArray("{\"casts\":[{\"sink_id\":null,\"station\":null}]}") << 1 << QString();
        QTest::newRow("non-objects skipped") << QByteArray("{\"casts\":[3,{\"sink_id\":\"RINCON_1\",\"station_key\":\"k\"}]}")
                                             << 1 << u"RINCON_1"_qs;
        // A field of the wrong type fails the whole call, whereas an element that is no object is
        // merely left out.
        QTest::newRow("sink id of another type") << QByteArray("{\"casts\":[{\"sink_id\":5}]}") << -1 << QString();
        QTest::newRow("sink name of another type") << QByteArray("{\"casts\":[{\"sink_name\":[]}]}") << -1 << QString();
        QTest::newRow("station of another type") << QByteArray("{\"casts\":[{\"station\":\"x\"}]}") << -1 << QString();
    }
    void casts()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, firstSink);
        server.script("GET", "/api/radio/hls/casts", StandinResponse::json(body));
        if (count < 0) {
            QVERIFY(!failureOf(api().casts(u"tok"_qs)).isEmpty());
            return;
        }
        const QList<CastSession> casts = await(api().casts(u"tok"_qs));
        QCOMPARE(casts.size(), count);
        if (count) {
            QCOMPARE(casts.first().sinkId, firstSink);
            // Only the null sink id row gets here with an empty firstSink, and its station is null
            // too, which must read as empty.
            if (firstSink.isEmpty())
                QVERIFY(casts.first().station.isEmpty());
        }
    }

    void castRecords()
    {
        await(api().putCast(u"tok"_qs, u"RINCON_1"_qs, u"Kitchen"_qs, QJsonObject{{u"name"_qs, u"FM"_qs}}, u"k1"_qs));
        QCOMPARE(last().method, QByteArray("PUT"));
        QCOMPARE(last().body, QByteArray("{\"sink_id\":\"RINCON_1\",\"sink_kind\":\"sonos\",\"sink_name\":\"Kitchen\","
                                         "\"station_key\":\"k1\",\"station\":{\"name\":\"FM\"}}"));
        await(api().deleteCast(u"tok"_qs, u"192.168.1.20:1400/a"_qs));
        QCOMPARE(last().target, QByteArray("/api/radio/hls/casts/192.168.1.20%3A1400%2Fa"));
        // With no body to quote, the error ends after the status, without the colon seen for the
        // 503 above.
        server.script("DELETE", "/api/radio/hls/casts/*", StandinResponse::empty(404));
        QCOMPARE(failureOf(api().deleteCast(u"tok"_qs, u"x"_qs)), u"Exception: HTTP 404"_qs);
    }
};

QTEST_GUILESS_MAIN(TestProxyApi)
#include "tst_proxy_api.moc"
