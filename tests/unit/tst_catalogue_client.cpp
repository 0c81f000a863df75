// The catalogue client and the user's-stations client, checked on the wire through the stand-in's raw
// log, and the reading rules of the catalogue records.
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

using Call = std::function<QCoro::Task<void>(const RadioApi &)>;
// Lets a Call travel in a QVariant, which is how QTest::addColumn and QFETCH hand row data to a
// test. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(Call)
namespace {
// Turns an operation with a typed result into one that returns nothing, so that a single test
// column can hold operations for lists, one station or a place. The result is dropped, but the
// await still passes on an exception, which failureOf() turns into text. The RadioApi goes in by
// reference and has to outlive the returned task.
template <class T> Call call(std::function<QCoro::Task<T>(const RadioApi &)> f)
{
    return [f](const RadioApi &api) -> QCoro::Task<void> {
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. Here f is called before the first suspension and its task is kept in a local, so
        // nothing captured is read after that.
        auto pending = f(api);
        co_await std::move(pending);
    };
}
// Through the strict parser, as answers are read: it keeps 17.0 a real.
QJsonObject object(const QByteArray &json) { return json::parseObject(json); }

// One write of a streamed answer, `afterMs` after the one before.
struct Step
{
    int afterMs;
    QByteArray bytes;
};
using Steps = QList<Step>;

// An answer whose head goes out after `headAfterMs` and whose body follows step by step; the connection
// then closes. Everything runs on the server's thread and ends with the stream when the client goes.
StandinResponse timed(int headAfterMs, Steps steps, RawHeaders headers = {})
{
    // This is the function's own copy, so the content type can go in front of whatever the row
    // adds, such as a Content-Length.
    headers.prepend({"Content-Type", "application/json"});
    // Captured by value, because the callback runs when the request arrives and timed() has long
    // returned by then.
    return StandinResponse::stream([=](StandinStream *stream) {
        // All timers are armed at once, so each needs its delay from the start and not from the
        // step before. Three steps of 100 ms after a head at 0 are written at 100, 200 and 300 ms,
        // and the finish shares the 300. Steps with a gap of 0 share one delay with the head, so
        // the bytes rely on equal delays firing in the order they were armed.
        int at = headAfterMs;
        QTimer::singleShot(at, stream, [stream, headers] { stream->begin(200, headers); });
        for (const Step &step : steps) {
            at += step.afterMs;
            QTimer::singleShot(at, stream, [stream, bytes = step.bytes] { stream->write(bytes); });
        }
        QTimer::singleShot(at, stream, [stream] { stream->finish(); });
    });
}

// `count` tags as one JSON array, in pieces of about `pieceBytes`.
QList<QByteArray> tagPieces(int count, qsizetype pieceBytes)
{
    QByteArray all = "[";
    for (int i = 0; i < count; ++i)
        all += (i ? "," : "") + QByteArray("{\"name\":\"tag") + QByteArray::number(i) + "\",\"stationcount\":1}";
    all += "]";
    QList<QByteArray> pieces;
    // Cuts by byte count without regard for the records, so a piece can end inside a name and the
    // client has to join the pieces before it parses. 20 tags make 671 bytes: in pieces of 40 that
    // is 16 full ones and a last one of 31, where mid() stops at the end by itself.
    for (qsizetype at = 0; at < all.size(); at += pieceBytes)
        pieces.append(all.mid(at, pieceBytes));
    return pieces;
}

// Puts the same gap before each piece, the first included, so the body starts `ms` after the head.
Steps every(int ms, const QList<QByteArray> &pieces)
{
    Steps steps;
    for (const QByteArray &piece : pieces)
        steps.append({ms, piece});
    return steps;
}
} // namespace

class TestCatalogueClient : public QObject
{
    Q_OBJECT

    StandinServer server;
    // A new client on each call. As a temporary it lives to the end of the full expression, which
    // is enough inside await() or failureOf(); tests that take their operation from a column keep
    // it in a local instead.
    RadioApi api() const { return RadioApi(server.baseUrl(), nullptr); }
    // Needs at least one logged request, since QList::last() must not be called on an empty list.
    RecordedRequest last() const { return server.requests().last(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        // The fallback for requests without a script. The shape has to fit the operation, or
        // reading the answer would fail before the log is looked at. A single station is told from
        // the station lists by its query: a request with resolve=false gets {}, while topvote/50
        // gets [].
        server.route("*", "/api/*", [](const RecordedRequest &r) {
            // Lists where a list is asked for, else one object.
            const bool one = r.path.startsWith("/api/radio/places/") ||
                             (r.path.startsWith("/api/radio/stations/") && r.query == "resolve=false") ||
                             (r.path.startsWith("/api/my-stations/") && r.method != "DELETE") ||
                             r.path == "/api/radio/discover-stream";
            return StandinResponse::json(one ? QByteArray("{}") : QByteArray("[]"));
        });
    }
    // Runs before each test and again before each data row, so last() and the request counts see
    // only the row's own traffic. The routes from initTestCase() have to stay in place.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // Every operation's method, path and query exactly as sent.
    void requests_data()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("bearer"); // the request's own Authorization, empty for none

        using Stations = QList<RadioStation>;
        const auto stations = [](std::function<QCoro::Task<Stations>(const RadioApi &)> f) { return call<Stations>(f); };
        QTest::newRow("top voted") << stations([](const RadioApi &a) { return a.topVoted(); })
                                   << QByteArray("/api/radio/stations/topvote/50") << QByteArray();
        QTest::newRow("tags") << call<QList<RadioTag>>([](const RadioApi &a) { return a.tags(); })
                              << QByteArray("/api/radio/tags") << QByteArray();
        QTest::newRow("countries") << call<QList<RadioCountry>>([](const RadioApi &a) { return a.countries(); })
                                   << QByteArray("/api/radio/countries") << QByteArray();
        QTest::newRow("by country") << stations([](const RadioApi &a) { return a.stationsByCountry(u"DE"_qs, 100, 200); })
                                    << QByteArray("/api/radio/stations/bycountry/DE?limit=100&offset=200") << QByteArray();
        // In a path segment a blank becomes %20 and a letter outside ASCII goes out as its UTF-8
        // bytes, here ô as %C3%B4. In a query a blank becomes a plus instead, as the search row
        // shows.
        QTest::newRow("by country name with a blank")
            << stations([](const RadioApi &a) { return a.stationsByCountry(u"Côte d'Ivoire"_qs, 100, 0); })
            << QByteArray("/api/radio/stations/bycountry/C%C3%B4te%20d%27Ivoire?limit=100&offset=0") << QByteArray();
        QTest::newRow("tag with slash and blank")
            << stations([](const RadioApi &a) { return a.stationsByTag(u"drum & bass/jungle"_qs, 100, 0); })
            << QByteArray("/api/radio/stations/bytag/drum%20%26%20bass%2Fjungle?limit=100&offset=0") << QByteArray();
        QTest::newRow("tag in Cyrillic") << stations([](const RadioApi &a) { return a.stationsByTag(u"поп"_qs, 1, 2); })
                                         << QByteArray("/api/radio/stations/bytag/%D0%BF%D0%BE%D0%BF?limit=1&offset=2")
                                         << QByteArray();
        // The dots stay as they are but the slash becomes %2F, so the text remains one segment
        // below bytag/ instead of naming another path.
        QTest::newRow("tag that climbs") << stations([](const RadioApi &a) { return a.stationsByTag(u"../config"_qs, 5, 0); })
                                         << QByteArray("/api/radio/stations/bytag/..%2Fconfig?limit=5&offset=0") << QByteArray();
        QTest::newRow("by country place")
            << stations([](const RadioApi &a) { return a.stationsByPlace(PlaceRef(u"DE"_qs), 100, 0); })
            << QByteArray("/api/radio/stations/byplace?cc=DE&limit=100&offset=0") << QByteArray();
        // Left plain, the & and = would end the city at "los angeles" and add a parameter x of
        // their own.
        QTest::newRow("by city with blank and ampersand")
            << stations([](const RadioApi &a) {
                   return a.stationsByPlace(PlaceRef(u"US"_qs, u"US-CA"_qs, u"los angeles&x=1"_qs), 100, 100);
               })
            << QByteArray("/api/radio/stations/byplace?cc=US&region=US-CA&city=los+angeles%26x%3D1&limit=100&offset=100")
            << QByteArray();
        // A region of "-" asks for the stations that have none and is sent as it stands. Leaving
        // the region out, as the country row does, sends no region parameter at all.
        QTest::newRow("stations without a region")
            << stations([](const RadioApi &a) { return a.stationsByPlace(PlaceRef(u"DE"_qs, u"-"_qs), 100, 0); })
            << QByteArray("/api/radio/stations/byplace?cc=DE&region=-&limit=100&offset=0") << QByteArray();
        QTest::newRow("search") << stations([](const RadioApi &a) { return a.searchStations(u"t1"_qs, 50, 50, u"jazz fm"_qs); })
                                << QByteArray("/api/radio/stations/search?limit=50&offset=50&q=jazz+fm") << QByteArray("Bearer t1");
        // An empty text leaves the q parameter out altogether rather than sending it without a
        // value.
        QTest::newRow("search, empty text, no token")
            << stations([](const RadioApi &a) { return a.searchStations(std::nullopt, 50, 0, QString()); })
            << QByteArray("/api/radio/stations/search?limit=50&offset=0") << QByteArray();
        // An empty token counts as no token, just like std::nullopt in the row above.
        QTest::newRow("search, empty token") << stations([](const RadioApi &a) { return a.searchStations(QString(), 50, 0, u"x"_qs); })
                                             << QByteArray("/api/radio/stations/search?limit=50&offset=0&q=x") << QByteArray();
        QTest::newRow("similar, id with slash and blank")
            << stations([](const RadioApi &a) { return a.similarStations(u"a/b c"_qs, u"t2"_qs, 20, 20); })
            << QByteArray("/api/radio/stations/a%2Fb%20c/similar?limit=20&offset=20") << QByteArray("Bearer t2");
        QTest::newRow("places of a country") << call<PlaceNode>([](const RadioApi &a) { return a.places(u"DE"_qs); })
                                             << QByteArray("/api/radio/places/DE") << QByteArray();
        QTest::newRow("places of a region")
            << call<PlaceNode>([](const RadioApi &a) { return a.places(u"DE"_qs, u"DE-BY"_qs); })
            << QByteArray("/api/radio/places/DE/DE-BY") << QByteArray();
        QTest::newRow("one station, id with slash and query")
            << call<RadioStation>([](const RadioApi &a) { return a.station(u"x/../y?z"_qs); })
            << QByteArray("/api/radio/stations/x%2F..%2Fy%3Fz?resolve=false") << QByteArray();
    }
    void requests()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, bearer);
        // A named local, because op(a) holds a reference to it until the task has ended.
        const RadioApi a = api();
        await(op(a));
        // Exactly one, so a repeated or additional request fails the row too.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(last().method, QByteArray("GET"));
        QCOMPARE(last().target, target);
        QCOMPARE(last().header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(last().header("Authorization").value_or(QByteArray()), bearer);
    }

    void idsThatAreNoSegmentSendNothing()
    {
        // Percent-encoding leaves dots alone, so "." and ".." would still be read as steps in the
        // path, and an empty id would leave a segment with nothing in it. Such ids are refused
        // before anything is sent, which the empty log at the end proves. "../config" is
        // different: its escaped slash makes it an ordinary segment.
        QVERIFY(!failureOf(api().station(u".."_qs)).isEmpty());
        QVERIFY(!failureOf(api().similarStations(QString(), std::nullopt, 20, 0)).isEmpty());
        QVERIFY(!failureOf(api().places(u"."_qs)).isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    // Broken or misshapen answers fail with a readable error, never crash and never give a half list.
    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<Call>("op");
        QTest::addColumn<QString>("error"); // contained in the error text

        // Each operation has to ask for the very path its rows script. Otherwise the fallback
        // route would answer with a well-formed value and no error would come.
        const Call tags = call<QList<RadioTag>>([](const RadioApi &a) { return a.tags(); });
        const Call one = call<RadioStation>([](const RadioApi &a) { return a.station(u"s1"_qs); });
        const Call places = call<PlaceNode>([](const RadioApi &a) { return a.places(u"DE"_qs); });
        QTest::newRow("status") << QByteArray("/api/radio/tags") << StandinResponse::json("[]", 503) << tags
                                << u"Exception: HTTP 503"_qs;
        QTest::newRow("cut-off JSON") << QByteArray("/api/radio/tags") << StandinResponse::json("[{\"name\":\"a\"") << tags
                                      << u"FormatException"_qs;
        QTest::newRow("object for a list") << QByteArray("/api/radio/tags") << StandinResponse::json("{\"name\":\"a\"}")
                                           << tags << u"FormatException"_qs;
        // The empty object is acceptable on its own; the 3 after it has to fail the whole list and
        // not merely be skipped.
        QTest::newRow("not an object in the list") << QByteArray("/api/radio/tags") << StandinResponse::json("[{},3]")
                                                   << tags << u"FormatException"_qs;
        QTest::newRow("name of another type") << QByteArray("/api/radio/tags")
                                              << StandinResponse::json("[{\"name\":\"ok\"},{\"name\":5}]") << tags
                                              << u"name"_qs;
        QTest::newRow("HTML page") << QByteArray("/api/radio/stations/s1")
                                   << StandinResponse::text("<html>oops</html>", 200, "text/html") << one
                                   << u"FormatException"_qs;
        QTest::newRow("list for one station") << QByteArray("/api/radio/stations/s1") << StandinResponse::json("[]")
                                              << one << u"FormatException"_qs;
        QTest::newRow("place status") << QByteArray("/api/radio/places/DE") << StandinResponse::json("{}", 404)
                                      << places << u"Exception: HTTP 404"_qs;
        QTest::newRow("child not an object") << QByteArray("/api/radio/places/DE")
                                             << StandinResponse::json("{\"children\":[\"DE-BY\"]}") << places
                                             << u"children"_qs;
        QTest::newRow("country code of another type") << QByteArray("/api/radio/places/DE")
                                                      << StandinResponse::json("{\"countrycode\":1}") << places
                                                      << u"countrycode"_qs;
    }
    void badAnswers()
    {
        QFETCH(QByteArray, path);
        QFETCH(StandinResponse, answer);
        QFETCH(Call, op);
        QFETCH(QString, error);
        server.script("GET", path, answer);
        const RadioApi a = api();
        // An operation that succeeds gives an empty text, which contains none of the expected
        // errors, so a wrongly accepted answer fails the row as well.
        const QString text = failureOf(op(a));
        QVERIFY2(text.contains(error), qPrintable(text));
    }

    // Every answer is bounded in time by bytes that keep arriving, and in size by the client's cap,
    // whatever it claims. The idle limit is shortened here; a steady answer may take longer in all.
    void boundedAnswers_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<int>("tags");     // when it succeeds
        QTest::addColumn<QString>("error"); // the whole error text, empty when it succeeds

        // The server already has its address here, because initTestCase() runs before the data
        // functions.
        const QString url = server.baseUrl() + u"/api/radio/tags"_qs;
        // The 500 ms is the idle limit that boundedAnswers() sets on its client; the two have to
        // change together.
        const QString stalled = u"TimeoutException: No data from "_qs + url + u" for 500 ms"_qs;
        QTest::newRow("normal answer") << timed(0, every(0, tagPieces(2, 1000))) << 2 << QString();
        // About 1.1 MB in 17 pieces, far below the cap, so only the joining of the pieces is put
        // to the test.
        QTest::newRow("large answer in many pieces") << timed(0, every(0, tagPieces(30'000, 64 * 1024))) << 30'000
                                                     << QString();
        // 17 pieces at 100 ms take 1.7 s in all, more than three times the idle limit, yet no
        // single gap comes near it. A limit on the total time would fail this row.
        QTest::newRow("slow but steady") << timed(0, every(100, tagPieces(20, 40))) << 20 << QString();
        QTest::newRow("no head within the idle limit") << timed(1500, every(0, tagPieces(2, 1000))) << 0 << stalled;
        // The head arrives at once, so it is the wait of 1200 ms for the first byte of the body
        // that runs into the limit.
        QTest::newRow("trickles slower than the idle limit")
            << timed(0, every(1200, {"[", " ", "]"})) << 0 << stalled;
        Steps paused = every(100, tagPieces(20, 40));
        // Ten pieces arrive by 1000 ms and the eleventh only at 2500 ms, so the limit has to hold
        // in the middle of a body too, not just at its start. The gaps are relative, so the later
        // pieces move back with it.
        paused[10].afterMs = 1500;
        QTest::newRow("pauses longer than the idle limit") << timed(0, paused) << 0 << stalled;
        // One byte over the cap is declared but only two are sent. The expected error is about the
        // size, so the client has to judge by the declared length and not wait for that many
        // bytes.
        QTest::newRow("declares a length over the cap")
            << timed(0, {{0, "[]"}}, {{"Content-Length", QByteArray::number(HttpLimits::defaultMaxBodyBytes + 1)}}) << 0
            << u"FormatException: The answer from "_qs + url + u" is larger than 16 MiB"_qs;
    }
    void boundedAnswers()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(int, tags);
        QFETCH(QString, error);
        server.script("GET", "/api/radio/tags", answer);
        // Only the idle limit is changed; the size cap keeps its default, which the row with the
        // declared length needs.
        const RadioApi a(server.baseUrl(), std::make_shared<PlatformHttpClient>(HttpLimits{.idleTimeout = 500ms}));
        // The whole text is compared, not a part of it, and the number of tags is ignored in these
        // rows.
        if (!error.isEmpty()) {
            QCOMPARE(failureOf(a.tags()), error);
            return;
        }
        QCOMPARE(await(a.tags()).size(), tags);
    }

    // A body that never ends fails once it passes the cap, and the client stops taking it in at once:
    // the server gets to send little more than the cap before the connection goes.
    void endlessAnswerStopsAtTheCap()
    {
        constexpr qint64 cap = HttpLimits::defaultMaxBodyBytes;
        // Four times 16 MiB is 64 MiB, while the check at the end allows 40 MiB (16 + 24). The net
        // has to stay above that bound, or a client that reads on to the end would pass.
        constexpr qint64 safetyNet = 4 * cap; // ends the body after all, so a client without a cap fails here
        // Counted on the server's thread and read on the test's, hence the atomic. It is shared
        // because the server's callbacks hold it independently of this function's locals.
        const auto sent = std::make_shared<std::atomic<qint64>>(0);
        server.script("GET", "/api/radio/tags", StandinResponse::stream([sent](StandinStream *stream) {
            stream->begin(200, {{"Content-Type", "application/json"}});
            // 13 bytes repeated 4096 times make 53,248 bytes, so from an empty buffer five chunks
            // carry the pump past its mark of 256 KiB.
            const QByteArray chunk = QByteArray("{\"name\":\"x\"},").repeated(4096);
            // The stream owns the timer, so the pump ends with the connection.
            auto *pump = new QTimer(stream);
            QObject::connect(pump, &QTimer::timeout, stream, [stream, pump, sent, chunk] {
                // Only as fast as the client reads: what it does not take stays with the server.
                while (stream->pendingBytes() < 256 * 1024) {
                    if (*sent >= safetyNet) {
                        pump->stop();
                        stream->finish();
                        return;
                    }
                    // A write that leaves the pending bytes unchanged was not taken. The count is
                    // raised only after this test, so a chunk that went nowhere is not counted as
                    // sent.
                    const qint64 before = stream->pendingBytes();
                    stream->write(chunk);
                    if (stream->pendingBytes() == before) { // the client has gone
                        pump->stop();
                        return;
                    }
                    *sent += chunk.size();
                }
            });
            // Opens the array before the pump starts, so the body is a plausible list up to the
            // point where it is cut off and only its size is at fault.
            stream->write("[");
            pump->start(1);
        }));
        const RadioApi a(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        QCOMPARE(failureOf(a.tags()),
                 u"FormatException: The answer from "_qs + server.baseUrl() + u"/api/radio/tags is larger than 16 MiB"_qs);
        // What the loopback's socket buffers hold on top of the cap, and no more.
        QVERIFY2(*sent < cap + 24 * 1024 * 1024, qPrintable(QString::number(*sent)));
    }

    void unreachableServer()
    {
        // Port 9 on loopback: nothing listens there.
        const RadioApi nowhere(u"http://127.0.0.1:9"_qs, nullptr);
        // Only the start is compared, since the rest of the text is not fixed here.
        QVERIFY(failureOf(nowhere.tags()).startsWith(u"ClientException"_qs));
    }

    void listsKeepTheServersOrder()
    {
        // "b" comes before "a" so that a client that sorted would be noticed. The second station
        // has no name, which must not fail the list.
        server.script("GET", "/api/radio/stations/topvote/50",
                      StandinResponse::json("[{\"stationuuid\":\"b\",\"name\":\"Zé\"},{\"stationuuid\":\"a\"}]"));
        const QList<RadioStation> top = await(api().topVoted());
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0].stationUuid, u"b"_qs);
        QCOMPARE(top[0].name, u"Zé"_qs);
        QCOMPARE(top[1].stationUuid, u"a"_qs);
    }

    void counts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("count");
        // A count is taken from a JSON integer or from text that holds a whole number; every other
        // form in these rows gives 0 and not an error.
        QTest::newRow("integer") << QByteArray("{\"stationcount\":17}") << qint64(17);
        QTest::newRow("text") << QByteArray("{\"stationcount\":\"17\"}") << qint64(17);
        QTest::newRow("null") << QByteArray("{\"stationcount\":null}") << qint64(0);
        QTest::newRow("absent") << QByteArray("{}") << qint64(0);
        QTest::newRow("fraction") << QByteArray("{\"stationcount\":17.5}") << qint64(0);
        QTest::newRow("fraction as text") << QByteArray("{\"stationcount\":\"17.5\"}") << qint64(0);
        // This row needs the strict parser behind object(): were 17.0 turned into the integer 17
        // on the way, the count would come out as 17.
        QTest::newRow("whole real") << QByteArray("{\"stationcount\":17.0}") << qint64(0);
        QTest::newRow("words") << QByteArray("{\"stationcount\":\"many\"}") << qint64(0);
        QTest::newRow("boolean") << QByteArray("{\"stationcount\":true}") << qint64(0);
        // A negative number is passed on as it is and not raised to 0.
        QTest::newRow("negative text") << QByteArray("{\"stationcount\":\"-3\"}") << qint64(-3);
    }
    void counts()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, count);
        const QJsonObject o = object(json);
        // Four records read the same key, and each has to follow the same rule, so every row goes
        // through all of them.
        QCOMPARE(RadioTag::fromJson(o).stationCount, count);
        QCOMPARE(RadioCountry::fromJson(o).stationCount, count);
        QCOMPARE(PlaceNode::fromJson(o).stationCount, count);
        QCOMPARE(PlaceChild::fromJson(o).stationCount, count);
    }

    void countryCodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("code");
        // Codes are raised to upper case on reading, while an absent or null code gives an empty
        // string instead of an error.
        QTest::newRow("lower case") << QByteArray("{\"name\":\"Germany\",\"countrycode\":\"de\"}") << u"DE"_qs;
        QTest::newRow("absent") << QByteArray("{\"name\":\"Nowhere\"}") << QString();
        QTest::newRow("null") << QByteArray("{\"countrycode\":null}") << QString();
    }
    void countryCodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, code);
        QCOMPARE(RadioCountry::fromJson(object(json)).countryCode, code);
    }

    // The user's stations: PUT creates, POST updates, ids as one segment, the token as "session" only
    // when the object holds none.
    void myStationsRequests()
    {
        RadioStation s;
        s.stationUuid = u"my/1 x"_qs;
        s.name = u"Mine"_qs;
        s.url = u"http://127.0.0.1:9/s"_qs;

        // This object holds the token itself, so it goes out as a header. The token passed with
        // each call then stays out of the address, as the bare targets below show.
        MyStationsApi held(server.baseUrl(), nullptr);
        held.setBearerToken(u"tok"_qs);
        await(held.create(u"tok"_qs, s));
        QCOMPARE(last().method, QByteArray("PUT"));
        QCOMPARE(last().target, QByteArray("/api/my-stations/my%2F1%20x"));
        QCOMPARE(last().header("Authorization").value(), QByteArray("Bearer tok"));
        QCOMPARE(last().header("Content-Type").value(), QByteArray("application/json"));
        // No city, region or ISO code, and no version: those keys are left out.
        QCOMPARE(last().body, QByteArray("{\"stationuuid\":\"my/1 x\",\"name\":\"Mine\",\"url\":\"http://127.0.0.1:9/s\","
                                         "\"url_resolved\":\"\",\"favicon\":\"\",\"homepage\":\"\",\"country\":\"\","
                                         "\"countrycode\":\"\",\"tags\":\"\",\"codec\":\"\",\"bitrate\":0,\"description\":\"\"}"));
        // The target is the same as for create(); only the method tells the two apart.
        await(held.update(u"tok"_qs, s));
        QCOMPARE(last().method, QByteArray("POST"));
        QCOMPARE(last().target, QByteArray("/api/my-stations/my%2F1%20x"));
        await(held.remove(u"tok"_qs, u"../admin"_qs));
        QCOMPARE(last().method, QByteArray("DELETE"));
        QCOMPARE(last().target, QByteArray("/api/my-stations/..%2Fadmin"));
        await(held.list(u"tok"_qs));
        QCOMPARE(last().target, QByteArray("/api/my-stations"));
        await(held.discoverStream(u"tok"_qs, u"https://radio.example/"_qs));
        QCOMPARE(last().target, QByteArray("/api/radio/discover-stream"));
        QCOMPARE(last().body, QByteArray("{\"url\":\"https://radio.example/\"}"));

        // Without a token of its own the object sends the one passed to the call as a query
        // parameter, and no Authorization header beside it.
        MyStationsApi tokenless(server.baseUrl(), nullptr);
        await(tokenless.list(u"sess"_qs));
        QCOMPARE(last().target, QByteArray("/api/my-stations?session=sess"));
        QVERIFY(!last().header("Authorization"));

        // The message carries only the status; the error text in the answer's body does not show
        // up in it.
        server.script("DELETE", "/api/my-stations/*", StandinResponse::json("{\"error\":\"nope\"}", 500));
        QCOMPARE(failureOf(held.remove(u"tok"_qs, u"a"_qs)), u"Exception: HTTP 500"_qs);
        // The status is good but the body breaks off, so create() has to read the answer and
        // cannot count the status alone as success.
        server.script("PUT", "/api/my-stations/*", StandinResponse::json("{\"name\":", 200));
        QVERIFY(failureOf(held.create(u"tok"_qs, s)).startsWith(u"FormatException"_qs));
    }
};

// Runs the tests under a QCoreApplication, which gives the timers and sockets an event loop
// without needing a display. The moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestCatalogueClient)
#include "tst_catalogue_client.moc"
