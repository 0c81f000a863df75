// The catalogue's play counter and the podcast client's now-playing record, checked on the wire
// through the stand-in's raw log.
#include "quillon/services/AuthClient.h"
#include "services/PodcastApi.h"
#include "services/RadioApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

// Calls RadioApi and PodcastApi against one local HTTP server and compares the requests it
// recorded, down to target, headers and body bytes, with the expected ones. The server starts once
// and is shared, while init() empties its log and scripts before each data row, so counts and
// last() speak of the current row. A test that needs a special answer scripts it before the call;
// otherwise the catch-all route replies. Failures are compared as text through failureOf(), where
// an empty string means that the call succeeded.
class TestServicesClients : public QObject
{
    Q_OBJECT

    StandinServer server;

    // The client the app gives these APIs: it stamps the account's current token on the API's requests.
    std::shared_ptr<HttpClient> authClient(QString token = QStringLiteral("live-token"))
    {
        // Completes at once without a token, so the tests stay on the token given to authClient().
        auto refresh = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // The token is captured by value because the lambda outlives this function's parameter.
        return std::make_shared<AuthClient>(std::make_shared<PlatformHttpClient>(), server.baseUrl(),
                                            [token] { return std::optional<QString>(token); }, refresh, [] {});
    }
    // Passing nullopt gives a client without a bearer. The result is often used as a temporary
    // inside await() or failureOf(); it lives to the end of that full expression, so the coroutine
    // can use it until the waiting call returns.
    PodcastApi podcasts(std::optional<QString> bearer = QStringLiteral("tok"))
    {
        // No HTTP client is handed in here; the Authorization header comes from setBearerToken(),
        // unlike the radio tests, where authClient() supplies it.
        PodcastApi api(server.baseUrl(), nullptr);
        api.setBearerToken(bearer);
        return api;
    }
    // Needs at least one request since init() cleared the log, because last() may not be called on
    // an empty list.
    RecordedRequest last() { return server.requests().last(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Tests that script nothing, such as putNowPlaying(), depend on this answer; an empty
        // object also satisfies getNowPlaying(), which refuses other JSON types.
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
    }
    // QtTest runs this before each data row, not just before each test function. Without the
    // cleared log, the rows of registerClick() that expect zero requests would count those of
    // earlier rows.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    void registerClick_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("target"); // empty: nothing is sent
        QTest::newRow("uuid") << u"9617a958-0601-11e8-ae97-52543be04c81"_qs << 200
                              << QByteArray("/api/radio/station/9617a958-0601-11e8-ae97-52543be04c81/click");
        // Each slash in the id must become %2F and each space %20. Left raw, "a/b c/../d" would
        // spread over several path segments and its ".." could be resolved away; the dots may
        // stay, since between encoded slashes they are no segment of their own.
        QTest::newRow("slash and spaces stay in one segment")
            << u"a/b c/../d"_qs << 200 << QByteArray("/api/radio/station/a%2Fb%20c%2F..%2Fd/click");
        // The id is encoded as UTF-8 first: U+00E9 is the two bytes C3 A9, hence %C3%A9.
        QTest::newRow("non-ASCII") << u"caf\u00e9"_qs << 200 << QByteArray("/api/radio/station/caf%C3%A9/click");
        // A 500 still has to end without a failure, as registerClick() compares failureOf() with
        // an empty string in this row too.
        QTest::newRow("answer status is not looked at") << u"gone"_qs << 500 << QByteArray("/api/radio/station/gone/click");
        // An empty id would leave an empty path segment, so the call ends quietly with nothing
        // sent.
        QTest::newRow("empty") << QString() << 200 << QByteArray();
        // Percent-encoding leaves dots alone, so "." and ".." can't be made harmless by escaping.
        // As whole segments they mean the current and the parent path:
        // "/api/radio/station/../click" resolves to "/api/radio/click".
        QTest::newRow("dot") << u"."_qs << 200 << QByteArray();
        QTest::newRow("dot dot") << u".."_qs << 200 << QByteArray();
    }
    void registerClick()
    {
        QFETCH(QString, id);
        QFETCH(int, status);
        QFETCH(QByteArray, target);
        // The body is deliberately not JSON, so a client that tried to parse the answer would fail
        // here. Rows that send nothing leave the script unused, and the next init() drops it.
        server.script("POST", "/api/radio/station/*", StandinResponse::text("not json", status));
        RadioApi api(server.baseUrl(), authClient());
        QCOMPARE(failureOf(api.registerClick(id)), QString());
        if (target.isEmpty()) {
            QCOMPARE(server.requests().size(), 0);
            return;
        }
        // Exactly one request also shows that the 500 row isn't retried.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest request = last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, target);
        QVERIFY(request.body.isEmpty());
        // With no body sent and the answer not read, neither header belongs on the request; a
        // missing header comes back as an empty optional.
        QVERIFY(!request.header("Accept"));
        QVERIFY(!request.header("Content-Type"));
        QCOMPARE(request.header("Authorization").value_or(QByteArray()), QByteArray("Bearer live-token"));
    }

    void registerClickFailsOnlyWithTheRequest()
    {
        StandinResponse drop;
        drop.dropConnection = true;
        // The script has to cover the resend as well; otherwise the second attempt would reach the
        // catch-all route, get its "{}" and succeed.
        server.script("POST", "/api/radio/station/*", drop, -1); // Qt resends once after a dropped connection
        RadioApi api(server.baseUrl(), nullptr);
        const QString failure = failureOf(api.registerClick(u"s1"_qs));
        // Just the prefix is compared, since the rest of the text describes the network error and
        // isn't part of the rule.
        QVERIFY2(failure.startsWith(u"ClientException: "_qs), qPrintable(failure));
    }

    // The bodies are compared byte for byte, so these rows fix the order of the keys as well as
    // their values.
    void putNowPlaying_data()
    {
        QTest::addColumn<std::optional<QJsonObject>>("item");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("position");
        QTest::addColumn<QByteArray>("body");
        const QJsonObject station{{u"name"_qs, u"FM"_qs}, {u"url"_qs, u"http://r.test/live"_qs}};
        // QJsonObject keeps its keys sorted, which would put "station" before "type". The expected
        // bytes have "type" first, so the client must write the item in its own order.
        QTest::newRow("radio") << std::optional<QJsonObject>(QJsonObject{{u"type"_qs, u"radio"_qs}, {u"station"_qs, station}})
                               << true << 0
                               << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{\"name\":\"FM\",\"url\":"
                                             "\"http://r.test/live\"}},\"position_seconds\":0,\"is_playing\":true,"
                                             "\"device_id\":\"dev-1\",\"device_name\":\"Linux\"}");
        // The item is built with "show" before "episode", yet "episode" goes out first: after
        // "type" the remaining keys follow in sorted order.
        QTest::newRow("paused episode")
            << std::optional<QJsonObject>(QJsonObject{{u"type"_qs, u"podcast"_qs},
                                                      {u"show"_qs, QJsonObject{{u"id"_qs, u"s"_qs}}},
                                                      {u"episode"_qs, QJsonObject{{u"id"_qs, u"e"_qs}}}})
            << false << 1234
            << QByteArray("{\"item\":{\"type\":\"podcast\",\"episode\":{\"id\":\"e\"},\"show\":{\"id\":\"s\"}},"
                          "\"position_seconds\":1234,\"is_playing\":false,\"device_id\":\"dev-1\","
                          "\"device_name\":\"Linux\"}");
        // A missing item is sent as an explicit null rather than left out.
        QTest::newRow("no item") << std::optional<QJsonObject>() << false << 0
                                 << QByteArray("{\"item\":null,\"position_seconds\":0,\"is_playing\":false,"
                                               "\"device_id\":\"dev-1\",\"device_name\":\"Linux\"}");
    }
    void putNowPlaying()
    {
        QFETCH(std::optional<QJsonObject>, item);
        QFETCH(bool, playing);
        QFETCH(int, position);
        QFETCH(QByteArray, body);
        // Both a bearer and a session are supplied. The target below has no query, so the bearer
        // wins and the session stays off the wire.
        await(podcasts().putNowPlaying(u"dev-1"_qs, playing, item, position, u"tok"_qs));
        const RecordedRequest request = last();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.target, QByteArray("/api/podcasts/now-playing"));
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(request.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
    }

    // The session identifies the caller when there is no bearer, and goes into the query of both
    // PUT and GET. Once a bearer is set, the same argument is dropped.
    void sessionTravelsOnlyWithoutBearer()
    {
        await(podcasts(std::nullopt).putNowPlaying(u"d"_qs, true, std::nullopt, 0, u"sess"_qs));
        QCOMPARE(last().target, QByteArray("/api/podcasts/now-playing?session=sess"));
        QVERIFY(!last().header("Authorization"));
        (void)await(podcasts(std::nullopt).getNowPlaying(u"sess"_qs));
        QCOMPARE(last().target, QByteArray("/api/podcasts/now-playing?session=sess"));
        (void)await(podcasts().getNowPlaying(u"sess"_qs));
        // Same session argument as in the call before, but now the client has a bearer, so the
        // query disappears and the header takes its place.
        QCOMPARE(last().target, QByteArray("/api/podcasts/now-playing"));
        QCOMPARE(last().header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
    }

    void nowPlayingFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty text doesn't mean success here: it makes the test check for the
        // "FormatException: " prefix alone.
        QTest::addColumn<QString>("error");
        // The "detail" text of the answer doesn't reach the message; the status alone does, for
        // GET and PUT alike.
        QTest::newRow("get 500") << QByteArray("GET") << 500 << QByteArray("{\"detail\":\"boom\"}") << u"Exception: HTTP 500"_qs;
        QTest::newRow("put 500") << QByteArray("PUT") << 500 << QByteArray("{\"detail\":\"boom\"}") << u"Exception: HTTP 500"_qs;
        QTest::newRow("get 401") << QByteArray("GET") << 401 << QByteArray() << u"Exception: HTTP 401"_qs;
        // Valid JSON that isn't an object is refused, and the message names the type found.
        QTest::newRow("array") << QByteArray("GET") << 200 << QByteArray("[{}]")
                               << u"FormatException: Expected a JSON object, got array"_qs;
        QTest::newRow("null") << QByteArray("GET") << 200 << QByteArray("null")
                              << u"FormatException: Expected a JSON object, got null"_qs;
        // Cut off after the colon, so parsing itself fails; the parser's wording is left open.
        QTest::newRow("broken JSON") << QByteArray("GET") << 200 << QByteArray("{\"item\":") << QString();
    }
    void nowPlayingFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        server.script(method, "/api/podcasts/now-playing", StandinResponse::json(body, status));
        // Whatever isn't GET goes through putNowPlaying(), so a row with a third method would
        // script one method and call another.
        const QString failure = method == "GET"
                                    ? failureOf(podcasts().getNowPlaying(std::nullopt))
                                    : failureOf(podcasts().putNowPlaying(u"d"_qs, true, std::nullopt, 0, std::nullopt));
        if (error.isEmpty())
            QVERIFY2(failure.startsWith(u"FormatException: "_qs), qPrintable(failure));
        else
            QCOMPARE(failure, error);
    }

    // The rows split the keys in two groups. A wrong type in "item", "is_playing" or "updated_at"
    // reads as absent or false, while one in "device_id", "device_name" or "position_seconds"
    // makes the read fail.
    void nowPlayingRecord_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failingKey"); // empty: the record reads
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<std::optional<QString>>("deviceId");
        QTest::addColumn<std::optional<QString>>("deviceName");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QDateTime>("updatedAt"); // invalid: none
        QTest::addColumn<std::optional<qint64>>("position");
        const QDateTime noTime;
        const std::optional<QString> noText;
        // 10:20:30.250 at +02:00 is 08:20:30.250 UTC. The position 0 must stay a value and not
        // turn into "none".
        QTest::newRow("full record")
            << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{}},\"position_seconds\":0,\"is_playing\":true,"
                          "\"device_id\":\"d1\",\"device_name\":\"Kitchen PC\",\"updated_at\":\"2024-05-01T10:20:30.250+02:00\"}")
            << QString() << true << std::optional<QString>(u"d1"_qs) << std::optional<QString>(u"Kitchen PC"_qs) << true
            << QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30, 250), Qt::UTC) << std::optional<qint64>(0);
        QTest::newRow("nothing recorded") << QByteArray("{}") << QString() << false << noText << noText << false << noTime
                                          << std::optional<qint64>();
        // Null counts as missing, even for the keys that are strict about their type.
        QTest::newRow("nulls") << QByteArray("{\"item\":null,\"device_id\":null,\"device_name\":null,\"is_playing\":null,"
                                             "\"updated_at\":null,\"position_seconds\":null}")
                               << QString() << false << noText << noText << false << noTime << std::optional<qint64>();
        // The fraction is cut, not rounded: 61.9 gives 61. The number 1 isn't taken as true, nor a
        // number as a time.
        QTest::newRow("lenient keys of other types")
            << QByteArray("{\"item\":\"radio\",\"is_playing\":1,\"updated_at\":1714550000,\"position_seconds\":61.9}")
            << QString() << false << noText << noText << false << noTime << std::optional<qint64>(61);
        QTest::newRow("truthy texts do not count as playing")
            << QByteArray("{\"item\":[],\"is_playing\":\"true\",\"updated_at\":\"yesterday\"}") << QString() << false
            << noText << noText << false << noTime << std::optional<qint64>();
        // For failing rows the columns after failingKey are fillers; the test returns before it
        // fetches them.
        QTest::newRow("device id of another type") << QByteArray("{\"device_id\":7}") << u"device_id"_qs << false
                                                   << noText << noText << false << noTime << std::optional<qint64>();
        QTest::newRow("device name of another type") << QByteArray("{\"device_name\":{}}") << u"device_name"_qs << false
                                                     << noText << noText << false << noTime << std::optional<qint64>();
        // Text is refused even when it holds digits.
        QTest::newRow("position of another type") << QByteArray("{\"position_seconds\":\"12\"}") << u"position_seconds"_qs
                                                  << false << noText << noText << false << noTime
                                                  << std::optional<qint64>();
    }
    void nowPlayingRecord()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failingKey);
        server.script("GET", "/api/podcasts/now-playing", StandinResponse::json(body));
        // Outside the try block on purpose for the failing rows: getNowPlaying() has to deliver
        // the object as it is, and the type error has to come from fromJson().
        const QJsonObject answer = await(podcasts().getNowPlaying(std::nullopt));
        QCOMPARE(last().header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        if (!failingKey.isEmpty()) {
            try {
                (void)NowPlayingRecord::fromJson(answer);
                QFAIL("the record read");
            } catch (const json::JsonError &e) {
                // The message must name the offending key, so that a bad answer can be traced to
                // its field.
                QVERIFY2(e.message().contains(failingKey), qPrintable(e.message()));
            }
            return;
        }
        QFETCH(bool, hasItem);
        QFETCH(std::optional<QString>, deviceId);
        QFETCH(std::optional<QString>, deviceName);
        QFETCH(bool, playing);
        QFETCH(QDateTime, updatedAt);
        QFETCH(std::optional<qint64>, position);
        const NowPlayingRecord record = NowPlayingRecord::fromJson(answer);
        QCOMPARE(record.item.has_value(), hasItem);
        // The comparison above has already left the test on a mismatch, so hasItem guards the
        // access to the optional.
        if (hasItem)
            QCOMPARE(record.item->value(u"type"_qs).toString(), u"radio"_qs);
        QCOMPARE(record.deviceId, deviceId);
        QCOMPARE(record.deviceName, deviceName);
        QCOMPARE(record.isPlaying, playing);
        // An absent time becomes an invalid QDateTime, which equals the rows' noTime. Valid times
        // compare as moments, whatever offset they carry.
        QCOMPARE(record.updatedAt.value_or(QDateTime()), updatedAt);
        QCOMPARE(record.positionSeconds, position);
    }
};

// Networking needs an event loop but no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestServicesClients)
#include "tst_services_clients.moc"
