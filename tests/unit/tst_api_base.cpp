// The API client base, checked on the wire through the stand-in's raw request log.
#include "core/ApiBase.h"
#include "core/Errors.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QCoroTask>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// An entry reads only if it is an object whose "id" is text: {"id":7} throws, and that is how the
// decodeList tests make a single bad entry fail the whole list.
struct Item
{
    QString id;
    static Item fromJson(const QJsonObject &o) { return {json::ObjectReader(o, QStringLiteral("Item")).requiredText(QStringLiteral("id"))}; }
};


// The response goes to decodeList whatever its status, so an error status has to surface there.
// The url is copied into the coroutine, but api is held by reference and must outlive the task.
QCoro::Task<QList<Item>> fetchItems(const ApiBase &api, QUrl url)
{
    const HttpResponse response = co_await api.get(url);
    co_return ApiBase::decodeList<Item>(response, &Item::fromJson);
}

} // namespace

class TestApiBase : public QObject
{
    Q_OBJECT

    StandinServer server;

    // Without arguments the client has neither a token nor a default timeout. The timeout can only
    // be given here, at construction, while the token is set afterwards.
    ApiBase makeApi(std::optional<QString> token = {}, std::optional<Milliseconds> timeout = {})
    {
        ApiBase api(server.baseUrl(), nullptr, timeout);
        api.setBearerToken(std::move(token));
        return api;
    }
    // Call it only after a request has been awaited: init() empties the log, and last() needs a
    // non-empty list.
    RecordedRequest lastRequest() { return server.requests().last(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Answers each method and path below /api/ with a valid empty list, so a test that looks
        // only at the request needs no setup. A script set by a test for one path is served
        // instead of this.
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::json("[]"); });
    }
    // Qt Test runs this before each test function and each data row, so no logged request or
    // script is carried from one row to the next. The route from initTestCase stays.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // The target column holds the raw path and query as sent, so the encoding is compared byte for
    // byte. An empty authorization column means that the header must be missing.
    void sessionAndTokenPlacement_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryParams>("query");
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("authorization");

        // The data rows check a value's type against its column, so "none" has to be a typed empty
        // optional; a bare std::nullopt would not match.
        const std::optional<QString> none;
        const auto tok = std::optional<QString>(QStringLiteral("tok"));
        QTest::newRow("tokenless object puts session in the query")
            << none << u"/api/feed"_qs << QueryParams{} << tok << QByteArray("/api/feed?session=tok") << QByteArray();
        // Token and session differ on purpose: with "tok" as token and "other" as session, the
        // target has no query at all, which shows that the session is dropped and not merely
        // overwritten by the token.
        QTest::newRow("object with a token sends only the header")
            << tok << u"/api/feed"_qs << QueryParams{} << std::optional<QString>(u"other"_qs) << QByteArray("/api/feed")
            << QByteArray("Bearer tok");
        QTest::newRow("query entries come before session")
            << none << u"/api/feed"_qs << QueryParams{{u"limit"_qs, u"50"_qs}, {u"offset"_qs, u"0"_qs}} << tok
            << QByteArray("/api/feed?limit=50&offset=0&session=tok") << QByteArray();
        // The path brings old=1 and the call adds q=x; only q=x is sent. The two are not merged,
        // so parameters belong either in the path or in the list.
        QTest::newRow("added parameters replace a query written in the path")
            << none << u"/api/feed?old=1"_qs << QueryParams{{u"q"_qs, u"x"_qs}} << none << QByteArray("/api/feed?q=x")
            << QByteArray();
        QTest::newRow("a query in the path stays when nothing is added")
            << none << u"/api/feed?old=1"_qs << QueryParams{} << none << QByteArray("/api/feed?old=1") << QByteArray();
        // In form encoding a plus stands for a space, so "roll+jazz" must go out as roll%2Bjazz or
        // it would be read as two words. A bare & would begin a new parameter and becomes %26.
        QTest::newRow("form encoding: space as plus, a literal plus encoded")
            << none << u"/api/search"_qs << QueryParams{{u"q"_qs, u"rock & roll+jazz"_qs}} << none
            << QByteArray("/api/search?q=rock+%26+roll%2Bjazz") << QByteArray();
        // Each UTF-8 byte is escaped by itself: é is the bytes C3 A9 and gives %C3%A9, and the cup
        // sign is three bytes and gives %E2%98%95.
        QTest::newRow("non-ASCII query text is UTF-8")
            << none << u"/api/search"_qs << QueryParams{{u"q"_qs, u"Café ☕"_qs}} << none
            << QByteArray("/api/search?q=Caf%C3%A9+%E2%98%95") << QByteArray();
    }
    void sessionAndTokenPlacement()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, path);
        QFETCH(QueryParams, query);
        QFETCH(std::optional<QString>, session);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, authorization);

        const ApiBase api = makeApi(token);
        const HttpResponse response = await(api.get(api.uri(path, query, session)));
        QCOMPARE(response.status, 200);
        const RecordedRequest request = lastRequest();
        QCOMPARE(request.target, target);
        QCOMPARE(request.header("Authorization").value_or(QByteArray()), authorization);
        QCOMPARE(request.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        // value_or() above makes a missing header and an empty one look the same; this check tells
        // them apart.
        if (authorization.isEmpty())
            QVERIFY(!request.header("Authorization"));
    }

    void jsonBodyIsUtf8WithExactContentType()
    {
        const ApiBase api = makeApi(u"tok"_qs);
        // The order of the keys matters: "name" is added before "n", though "n" would come first
        // if keys were sorted. The expected text below holds only if insertion order is kept.
        const json::Value body = json::Object().add(u"name"_qs, u"Déjà Vu"_qs).add(u"n"_qs, 3);
        await(api.send("POST", api.uri(u"/api/feedback"_qs), body));
        const RecordedRequest request = lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        // The accented letters are written as their UTF-8 bytes. In a C++ literal a \x escape
        // takes in all hex digits that follow, so it has to be followed by another kind of
        // character, here j and a space.
        QCOMPARE(request.body, QByteArray("{\"name\":\"D\xC3\xA9j\xC3\xA0 Vu\",\"n\":3}"));
        QCOMPARE(request.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));

        // A request without a body must not announce a content type either.
        await(api.send("DELETE", api.uri(u"/api/thing"_qs)));
        QVERIFY(!lastRequest().header("Content-Type"));
        QVERIFY(lastRequest().body.isEmpty());
    }

    // The three entries are Authorization, the replaced Accept and X-Extra. If the extra Accept
    // were appended beside the standard one, the size would be 4. The lookup by "accept" also
    // shows that header names are matched without regard to case.
    void extraHeadersReplaceStandardOnes()
    {
        const ApiBase api = makeApi(u"tok"_qs);
        const Headers h = api.headers({{"Accept", "text/plain"}, {"X-Extra", "1"}});
        QCOMPARE(headerValue(h, "accept").value(), QByteArray("text/plain"));
        QCOMPARE(headerValue(h, "X-Extra").value(), QByteArray("1"));
        QCOMPARE(h.size(), 3);
    }

    void tokenGoesOnlyToTheApiOrigin()
    {
        StandinServer other;
        QVERIFY(other.start());
        other.route("GET", "/*", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
        const ApiBase api = makeApi(u"secret"_qs);
        await(api.get(QUrl(other.baseUrl() + u"/now-playing"_qs)));
        QCOMPARE(other.requests().size(), 1);
        QVERIFY(!other.requests().first().header("Authorization"));
    }

    // Each id holds characters that would change the structure of the URL if they were inserted as
    // they are. In "../../account" the dots stay and the slashes become %2F, so the server sees
    // one odd segment and not a climb to another path; a raw ? would push "/click" into the query.
    void idsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("traversal") << u"../../account"_qs << QByteArray("/api/radio/station/..%2F..%2Faccount/click");
        QTest::newRow("query and fragment") << u"a?b=c#d"_qs << QByteArray("/api/radio/station/a%3Fb%3Dc%23d/click");
        QTest::newRow("user info trick") << u"@evil"_qs << QByteArray("/api/radio/station/%40evil/click");
        QTest::newRow("plain uuid") << u"9617a958-0601-11e8-ae97-52543be04c81"_qs
                                    << QByteArray("/api/radio/station/9617a958-0601-11e8-ae97-52543be04c81/click");
    }
    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        const ApiBase api = makeApi();
        const QUrl url = api.uri(u"/api/radio/station/"_qs + ApiBase::segment(id) + u"/click"_qs);
        // Checked before sending: if an id managed to change the host, the test stops here and no
        // request leaves for it.
        QCOMPARE(url.host(), u"127.0.0.1"_qs);
        await(api.send("POST", url));
        QCOMPARE(lastRequest().target, path);
    }
    // Escaping cannot help with these three. Dots need no escaping and would be resolved as path
    // steps, and an empty id would leave no segment at all, so segment() throws instead of
    // returning text.
    void dotSegmentsAreRefused()
    {
        for (const QString &id : {u""_qs, u"."_qs, u".."_qs})
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ApiBase::segment(id));
    }

    // Success is 200 to 299, tested at both ends and just past the upper one with 300. The body
    // gets into the message only when includeBody is set: 404 with "nope" gives just "HTTP 404".
    // An empty error column means that check() returns normally.
    void statusCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("includeBody");
        QTest::addColumn<QString>("error");
        QTest::newRow("200") << 200 << QByteArray("{}") << false << QString();
        QTest::newRow("204") << 204 << QByteArray() << false << QString();
        QTest::newRow("299") << 299 << QByteArray() << false << QString();
        QTest::newRow("404") << 404 << QByteArray("nope") << false << u"Exception: HTTP 404"_qs;
        QTest::newRow("500 with body") << 500 << QByteArray("oops") << true << u"Exception: HTTP 500: oops"_qs;
        QTest::newRow("300") << 300 << QByteArray() << false << u"Exception: HTTP 300"_qs;
    }
    void statusCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, includeBody);
        QFETCH(QString, error);
        server.script("GET", "/api/status", StandinResponse::text(body, status));
        const ApiBase api = makeApi();
        const HttpResponse response = await(api.get(api.uri(u"/api/status"_qs)));
        // get() hands back the response for an error status too; it is check() that turns the
        // status into an exception, so a caller has to call it.
        QCOMPARE(response.status, status);
        QString got;
        try {
            ApiBase::check(response, includeBody);
        } catch (const ApiException &e) {
            got = e.text();
        }
        QCOMPARE(got, error);
    }

    // The 301 comes back as an ordinary response, which check() then rejects. The empty log of the
    // other server proves that its Location was not requested, so the bearer token could not
    // travel there.
    void redirectToAnotherOriginIsNotFollowed()
    {
        StandinServer other;
        QVERIFY(other.start());
        StandinResponse moved = StandinResponse::empty(301);
        moved.headers.append({"Location", (other.baseUrl() + u"/elsewhere"_qs).toUtf8()});
        server.script("GET", "/api/moved", moved);
        const ApiBase api = makeApi(u"tok"_qs);
        const HttpResponse response = await(api.get(api.uri(u"/api/moved"_qs)));
        QCOMPARE(response.status, 301);
        QVERIFY_THROWS_EXCEPTION(ApiException, ApiBase::check(response));
        QCOMPARE(other.requests().size(), 0);
    }

    // The charset parameter decides first, quoted or not and in either case; without one, JSON is
    // read as UTF-8 and other types as Latin-1.
    void bodyText_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("json without charset is UTF-8") << QByteArray("application/json") << QByteArray("\"caf\xC3\xA9\"")
                                                       << u"\"café\""_qs << false;
        QTest::newRow("other types without charset are Latin-1") << QByteArray("text/plain") << QByteArray("caf\xE9")
                                                                 << u"café"_qs << false;
        QTest::newRow("charset parameter wins") << QByteArray("text/plain; charset=\"UTF-8\"") << QByteArray("caf\xC3\xA9")
                                                << u"café"_qs << false;
        QTest::newRow("explicit Latin-1 json") << QByteArray("application/json; charset=iso-8859-1")
                                               << QByteArray("caf\xE9") << u"café"_qs << false;
        // E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that is not completed
        // here. The text must fail and not come back with replacement characters.
        QTest::newRow("malformed UTF-8 is an error") << QByteArray("application/json") << QByteArray("caf\xE9")
                                                     << QString() << true;
        // E2 98 are the first two bytes of a three-byte character, so the input ends in the middle
        // of it.
        QTest::newRow("truncated sequence is an error") << QByteArray("text/html; charset=utf-8") << QByteArray("ab\xE2\x98")
                                                        << QString() << true;
    }
    void bodyText()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        server.script("GET", "/api/text", StandinResponse::text(body, 200, contentType));
        const ApiBase api = makeApi();
        const HttpResponse response = await(api.get(api.uri(u"/api/text"_qs)));
        // The request itself succeeds in the failing rows as well; the bytes are decoded, and the
        // exception thrown, when text() is called.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FormatException, response.text());
            return;
        }
        QCOMPARE(response.text(), text);
    }

    // A good first entry does not save the list: with [{"id":"a"},{"id":7}] the caller gets an
    // exception, not a list of one.
    void decodeListIsAllOrNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the call fails
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("two objects in order") << QByteArray(R"([{"id":"a"},{"id":"b"}])") << 2;
        QTest::newRow("an object is not a list") << QByteArray(R"({"id":"a"})") << -1;
        QTest::newRow("an entry that is not an object") << QByteArray(R"([{"id":"a"},"b"])") << -1;
        QTest::newRow("an entry that does not read") << QByteArray(R"([{"id":"a"},{"id":7}])") << -1;
        QTest::newRow("broken JSON") << QByteArray(R"([{"id":"a"},)") << -1;
        QTest::newRow("not JSON at all") << QByteArray("<html>") << -1;
    }
    void decodeListIsAllOrNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        server.script("GET", "/api/items", StandinResponse::json(body));
        const ApiBase api = makeApi();
        const QUrl url = api.uri(u"/api/items"_qs);
        // Only the fact of a failure is checked, since these rows fail at different stages:
        // parsing, the list shape, an entry's shape or its fields.
        if (count < 0) {
            QVERIFY(!failureOf(fetchItems(api, url)).isEmpty());
            return;
        }
        const QList<Item> items = await(fetchItems(api, url));
        QCOMPARE(items.size(), count);
        if (count == 2)
            QCOMPARE(items[0].id + items[1].id, u"ab"_qs);
    }
    // The body is a valid empty list, so nothing but the status can make this fail. Without the
    // status check an outage would look like an empty result.
    void decodeListChecksTheStatusFirst()
    {
        server.script("GET", "/api/items", StandinResponse::json("[]", 503));
        const ApiBase api = makeApi();
        QCOMPARE(failureOf(fetchItems(api, api.uri(u"/api/items"_qs))), u"Exception: HTTP 503"_qs);
    }

    // send's timeout bounds the response head only; get's default timeout bounds the whole exchange.
    void timeouts_data()
    {
        // In defaultMs, too, 0 means none given. The delays lie well away from the limits, such as
        // 1500 ms against 400, so that a slow machine does not flip a result.
        QTest::addColumn<bool>("useGet");
        QTest::addColumn<int>("defaultMs");
        QTest::addColumn<int>("callMs"); // 0: none given
        QTest::addColumn<int>("headDelayMs");
        QTest::addColumn<int>("bodyDelayMs");
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("send: slow head times out") << false << 0 << 400 << 1500 << 0 << true;
        QTest::newRow("send: slow body after a quick head is fine") << false << 0 << 400 << 0 << 1200 << false;
        QTest::newRow("send: default timeout applies") << false << 400 << 0 << 1500 << 0 << true;
        // The head takes 900 ms: the default of 300 would end the call, the call's own 3000 does
        // not. Success therefore shows which of the two was used.
        QTest::newRow("send: call timeout wins over the default") << false << 300 << 3000 << 900 << 0 << false;
        QTest::newRow("get: slow body times out") << true << 400 << 0 << 0 << 1500 << true;
        QTest::newRow("get: no default, no limit") << true << 0 << 0 << 700 << 700 << false;
    }
    void timeouts()
    {
        QFETCH(bool, useGet);
        QFETCH(int, defaultMs);
        QFETCH(int, callMs);
        QFETCH(int, headDelayMs);
        QFETCH(int, bodyDelayMs);
        QFETCH(bool, timesOut);
        StandinResponse slow = StandinResponse::json("[1,2,3]");
        slow.delay = std::chrono::milliseconds(headDelayMs);
        slow.bodyDelay = std::chrono::milliseconds(bodyDelayMs);
        server.script("*", "/api/slow", slow);
        const ApiBase api = makeApi({}, defaultMs ? std::optional<Milliseconds>(Milliseconds(defaultMs)) : std::nullopt);
        const QUrl url = api.uri(u"/api/slow"_qs);
        // QCoro tasks start when they are created, so the time limit runs from here. callMs goes
        // only to send(), and the get rows leave it at 0.
        auto task = useGet ? api.get(url)
                           : api.send("GET", url, std::nullopt,
                                      callMs ? std::optional<Milliseconds>(Milliseconds(callMs)) : std::nullopt);
        if (timesOut) {
            // The exception is stored in the task and comes out when it is awaited, so the await
            // has to be inside the check. A task can only be moved, not copied.
            QVERIFY_THROWS_EXCEPTION(TimeoutException, await(std::move(task)));
            return;
        }
        QCOMPARE(await(std::move(task)).body, QByteArray("[1,2,3]"));
    }

    // The client's cap holds to the byte; a request that needs another one says so.
    void bodyCap_data()
    {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<qint64>("clientCap");
        QTest::addColumn<std::optional<qint64>>("requestCap");
        QTest::addColumn<QString>("error"); // empty: the body arrives whole
        // The address can be used here because initTestCase has started the server before the data
        // functions run. The message names the address without its query.
        const QString tooLarge = u"FormatException: The answer from "_qs + server.baseUrl() + u"/api/big is larger than "_qs;
        QTest::newRow("exactly the cap") << 1024 << qint64(1024) << std::optional<qint64>() << QString();
        QTest::newRow("one byte over") << 1025 << qint64(1024) << std::optional<qint64>() << tooLarge + u"1 KiB"_qs;
        QTest::newRow("request asks for more") << 5000 << qint64(1024) << std::optional<qint64>(8000) << QString();
        // Here the request lowers a large client cap. 4999 is no whole number of KiB, so the
        // message gives bytes, whereas 1024 reads "1 KiB".
        QTest::newRow("request asks for less") << 5000 << HttpLimits::defaultMaxBodyBytes << std::optional<qint64>(4999)
                                               << tooLarge + u"4999 bytes"_qs;
    }
    void bodyCap()
    {
        QFETCH(int, bodyBytes);
        QFETCH(qint64, clientCap);
        QFETCH(std::optional<qint64>, requestCap);
        QFETCH(QString, error);
        const QByteArray body(bodyBytes, 'x');
        server.script("GET", "/api/big", StandinResponse::text(body));
        // The cap belongs to the HTTP client, so this test drives the client directly, without an
        // ApiBase on top.
        PlatformHttpClient client(HttpLimits{.maxBodyBytes = clientCap});
        HttpRequest request;
        request.url = QUrl(server.baseUrl() + u"/api/big?session=secret"_qs);
        request.maxBodyBytes = requestCap;
        if (!error.isEmpty()) {
            QCOMPARE(failureOf(client.send(request)), error); // the query, which may hold a token, left out
            return;
        }
        QCOMPARE(await(client.send(request)).body, body);
    }

    // Starting and stopping a server yields an address on which nothing listens any more. The URL
    // is read before stop(), while the server still has its port.
    void connectionFailureComesFromTheClient()
    {
        StandinServer gone;
        QVERIFY(gone.start());
        const QString url = gone.baseUrl();
        gone.stop();
        ApiBase api(url, nullptr);
        QVERIFY_THROWS_EXCEPTION(NetworkException, await(api.get(api.uri(u"/api/x"_qs))));
    }
};

// The tests need an event loop for sockets and timers, but no GUI application.
QTEST_GUILESS_MAIN(TestApiBase)
#include "tst_api_base.moc"
