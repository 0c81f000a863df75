// The podcast client on the wire, through the stand-in's raw log: every request as sent, the answers
// it reads, the failures it raises and its time limits.
#include "services/PodcastApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QtTest>
#include <functional>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

using Call = std::function<QCoro::Task<void>(const PodcastApi &)>;
// Makes Call known to QVariant, which is how addColumn<Call> and QFETCH carry an operation from a
// data table to its test. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Call)

namespace {
// Turns an operation with an answer of type T into a Call by dropping the answer, so operations
// with different results fit one table column. T has to be named by the caller, because a lambda
// gives the compiler nothing to deduce it from.
template <class T> Call call(std::function<QCoro::Task<T>(const PodcastApi &)> f)
{
    // This lambda is a coroutine, and its captured f lives in the closure, not in the coroutine's
    // frame. The Call must therefore outlive the task it returns, which is why the tests hold op
    // and the client in locals until the await is over.
    return [f](const PodcastApi &api) -> QCoro::Task<void> {
        auto pending = f(api);
        // The value is discarded here, but an exception is not: it passes on into the Call's own
        // task, where failureOf can still see it.
        co_await std::move(pending);
    };
}
using Shows = QList<Podcast>;
// Names T once for the many operations that answer with a list of shows. As this is no template, a
// lambda converts to the parameter by itself.
Call showsCall(std::function<QCoro::Task<Shows>(const PodcastApi &)> f) { return call<Shows>(std::move(f)); }
// The parameter already has the type Call, so nothing is wrapped. The function serves to turn a
// lambda into that exact type, which a table column needs.
Call voidCall(std::function<QCoro::Task<void>(const PodcastApi &)> f) { return f; }

// The address carries its own "?", "=" and "&". In the preview row they must arrive as %3F, %3D
// and %26, or "b=2" would become a parameter of the request instead of a part of feed_url.
const QString kFeed = QStringLiteral("https://127.0.0.1:9/feed.xml?a=1&b=2");
// The double quotes are there for the import row, whose expected body has each of them escaped as
// \" inside the JSON string.
const QString kOpml = QStringLiteral("<opml version=\"2.0\"><body><outline xmlUrl=\"http://127.0.0.1:9/f\"/></body></opml>");

// One row of the operation table: what to call and the exact bytes the server must see for it.
struct Op
{
    const char *name;
    Call op;
    QByteArray method;
    // Path and query as they stand in the request line, still percent-encoded, so the encoding
    // itself is compared.
    QByteArray target;
    QByteArray body; // empty: no body at all
};

// Every operation of the client with what it must send; the bearer is "tok" unless a row says otherwise.
QList<Op> operations()
{
    // Blanks are written differently by place: "+" in a query ("jazz+%26+blues"), "%20" in a path
    // segment ("a%2Fb%20c"). An empty query or category leaves its parameter out. The rows that
    // omit arguments pin the defaults: offset 0 for episodes, limit 10 for trending, limit 25 for
    // discover, source "user" for a feed. A slash inside an id becomes %2F, so "../subscriptions"
    // stays one segment.
    return {
        {"shows with a query", showsCall([](const PodcastApi &a) { return a.shows(50, 100, u"jazz & blues"_qs); }), "GET",
         "/api/podcasts/shows?limit=50&offset=100&q=jazz+%26+blues", {}},
        {"shows, empty query", showsCall([](const PodcastApi &a) { return a.shows(50, 0, QString()); }), "GET",
         "/api/podcasts/shows?limit=50&offset=0", {}},
        {"shows, no query", showsCall([](const PodcastApi &a) { return a.shows(7, 3); }), "GET",
         "/api/podcasts/shows?limit=7&offset=3", {}},
        {"episodes of an id with slash and blank",
         call<QList<PodcastEpisode>>([](const PodcastApi &a) { return a.episodes(u"a/b c"_qs, 50); }), "GET",
         "/api/podcasts/shows/a%2Fb%20c/episodes?limit=50&offset=0", {}},
        {"episodes of an id that climbs",
         call<QList<PodcastEpisode>>([](const PodcastApi &a) { return a.episodes(u"../subscriptions"_qs, 20, 40); }),
         "GET", "/api/podcasts/shows/..%2Fsubscriptions/episodes?limit=20&offset=40", {}},
        {"progress", call<QList<EpisodeProgress>>([](const PodcastApi &a) { return a.progress(u"s1"_qs, u"tok"_qs); }),
         "GET", "/api/podcasts/shows/s1/progress", {}},
        {"preview", call<PodcastPreview>([](const PodcastApi &a) { return a.preview(kFeed); }), "GET",
         "/api/podcasts/preview?feed_url=https%3A%2F%2F127.0.0.1%3A9%2Ffeed.xml%3Fa%3D1%26b%3D2", {}},
        {"categories", call<QList<PodcastCategory>>([](const PodcastApi &a) { return a.categories(); }), "GET",
         "/api/podcasts/categories", {}},
        {"trending of all", showsCall([](const PodcastApi &a) { return a.trending(); }), "GET",
         "/api/podcasts/trending?limit=10", {}},
        {"trending, empty category", showsCall([](const PodcastApi &a) { return a.trending(QString()); }), "GET",
         "/api/podcasts/trending?limit=10", {}},
        {"trending of a category", showsCall([](const PodcastApi &a) { return a.trending(u"True Crime"_qs); }), "GET",
         "/api/podcasts/trending?limit=10&cat=True+Crime", {}},
        {"discover", showsCall([](const PodcastApi &a) { return a.discover(u"café"_qs); }), "GET",
         "/api/podcasts/discover?q=caf%C3%A9&limit=25", {}},
        {"add a typed feed", call<Podcast>([](const PodcastApi &a) { return a.addFeed(kFeed, u"tok"_qs); }), "POST",
         "/api/podcasts/feeds", "{\"feed_url\":\"https://127.0.0.1:9/feed.xml?a=1&b=2\",\"source\":\"user\"}"},
        {"add a directory feed",
         call<Podcast>([](const PodcastApi &a) { return a.addFeed(u"http://127.0.0.1:9/f"_qs, u"tok"_qs, u"index"_qs); }),
         "POST", "/api/podcasts/feeds", "{\"feed_url\":\"http://127.0.0.1:9/f\",\"source\":\"index\"}"},
        {"import OPML", call<QJsonObject>([](const PodcastApi &a) { return a.importOpml(kOpml, u"tok"_qs); }), "POST",
         "/api/podcasts/import-opml",
         "{\"opml\":\"<opml version=\\\"2.0\\\"><body><outline xmlUrl=\\\"http://127.0.0.1:9/f\\\"/></body></opml>\"}"},
        {"subscriptions", showsCall([](const PodcastApi &a) { return a.subscriptions(u"tok"_qs); }), "GET",
         "/api/podcasts/subscriptions", {}},
        {"subscribe", voidCall([](const PodcastApi &a) { return a.subscribe(u"s 1/x"_qs, u"tok"_qs); }), "POST",
         "/api/podcasts/subscriptions", "{\"show_id\":\"s 1/x\"}"},
        {"unsubscribe", voidCall([](const PodcastApi &a) { return a.unsubscribe(u"s 1/x"_qs, u"tok"_qs); }), "DELETE",
         "/api/podcasts/subscriptions/s%201%2Fx", {}},
        {"transcript", call<QString>([](const PodcastApi &a) { return a.transcriptText(u"https://127.0.0.1:9/t.vtt#x"_qs); }),
         "GET", "/api/podcasts/transcript?url=https%3A%2F%2F127.0.0.1%3A9%2Ft.vtt%23x", {}},
    };
}
} // namespace

class TestPodcastApi : public QObject
{
    Q_OBJECT

    StandinServer server;

    PodcastApi api(std::optional<QString> bearer = QStringLiteral("tok"),
                   std::optional<Milliseconds> timeout = PodcastApi::defaultTimeout,
                   Milliseconds importTimeout = PodcastApi::defaultImportTimeout) const
    {
        // The null stands where transcriptOverTheCapFails passes an HTTP client of its own.
        // baseUrl() is read here, so the server must have been started before.
        PodcastApi a(server.baseUrl(), nullptr, timeout, importTimeout);
        a.setBearerToken(std::move(bearer));
        return a;
    }

    // Used by requests and notFound alike, so an operation added to operations() gets both tests.
    // The column names and types must match the QFETCH lines that read them.
    void addOperationColumns()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        for (const Op &o : operations())
            QTest::newRow(o.name) << o.op << o.method << o.target << o.body;
    }

private Q_SLOTS:
    // Runs once, before the first test. The tests without a script of their own rely on this
    // route, so a new operation needs an answer here that it can read.
    void initTestCase()
    {
        QVERIFY(server.start());
        // The shape each operation reads: lists, one show, a preview, an import answer, a transcript.
        server.route("*", "/api/podcasts/*", [](const RecordedRequest &r) {
            // The comparison is with the path without its query, since a preview request always
            // carries feed_url behind it.
            if (r.path == "/api/podcasts/preview")
                return StandinResponse::json("{\"show\":{\"show_id\":\"p\"}}");
            if (r.path == "/api/podcasts/feeds")
                return StandinResponse::json("{\"show_id\":\"new\",\"title\":\"New\"}");
            if (r.path == "/api/podcasts/import-opml")
                return StandinResponse::json("{\"added\":2,\"failed\":1}");
            if (r.path == "/api/podcasts/transcript")
                return StandinResponse::text("WEBVTT\n");
            // Subscribe and unsubscribe end here with no body. The test must come after those for
            // feeds and import-opml, which are POSTs too and would otherwise get an empty 204 in
            // place of their JSON.
            if (r.method == "POST" || r.method == "DELETE")
                return StandinResponse::empty(204);
            // What is left reads a list (shows, episodes, progress, categories, subscriptions),
            // and an empty one suits any element type.
            return StandinResponse::json("[]");
        });
    }
    // QtTest calls this before each row of a table, not just before each function. The counts of
    // exactly one or zero requests depend on it.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // Method, raw path with its encoding, query in order, body bytes in key order, and the headers.
    void requests_data() { addOperationColumns(); }
    // Sends one operation and compares the logged request part by part. The answer is of no
    // interest here, as long as it can be read.
    void requests()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const PodcastApi a = api();
        await(op(a));
        // One call must make exactly one request. The check also guards first() below, as a failed
        // QCOMPARE leaves the function.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
        // A missing header is compared as empty, so rows without a body demand that no content
        // type is sent with them.
        QCOMPARE(sent.header("Content-Type").value_or(QByteArray()),
                 body.isEmpty() ? QByteArray() : QByteArray("application/json"));
    }

    // Without a bearer of its own the client hands the caller's token on as "session", after the query.
    void sessionWithoutBearer_data()
    {
        // The token "se ss" has a blank to show that it is encoded like other query values, as
        // "se+ss". With a bearer set, the same argument leaves no trace in the target, as the
        // progress row of operations() shows.
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("progress")
            << call<QList<EpisodeProgress>>([](const PodcastApi &a) { return a.progress(u"s1"_qs, u"se ss"_qs); })
            << QByteArray("/api/podcasts/shows/s1/progress?session=se+ss");
        QTest::newRow("subscriptions") << showsCall([](const PodcastApi &a) { return a.subscriptions(u"sess"_qs); })
                                       << QByteArray("/api/podcasts/subscriptions?session=sess");
        QTest::newRow("unsubscribe") << voidCall([](const PodcastApi &a) { return a.unsubscribe(u"s1"_qs, u"sess"_qs); })
                                     << QByteArray("/api/podcasts/subscriptions/s1?session=sess");
        QTest::newRow("import") << call<QJsonObject>([](const PodcastApi &a) { return a.importOpml(u"<opml/>"_qs, u"sess"_qs); })
                                << QByteArray("/api/podcasts/import-opml?session=sess");
        // Operations without a session never send one.
        QTest::newRow("catalogue") << showsCall([](const PodcastApi &a) { return a.shows(50, 0); })
                                   << QByteArray("/api/podcasts/shows?limit=50&offset=0");
    }
    void sessionWithoutBearer()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, target);
        const PodcastApi a = api(std::nullopt);
        await(op(a));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, target);
        // The header must be absent altogether; one with an empty value would fail here.
        QVERIFY(!server.requests().first().header("Authorization"));
    }

    // Any operation: a 404 fails with "HTTP 404" alone; the body of the answer plays no part.
    void notFound_data() { addOperationColumns(); }
    void notFound()
    {
        QFETCH(Call, op);
        // The script takes the place of the standing route for this row. Its JSON error text is
        // there to be ignored: the exact comparison below would fail if any of it were added to
        // the message.
        server.script("*", "/api/podcasts/*", StandinResponse::json("{\"error\":\"no such show\"}", 404));
        const PodcastApi a = api();
        QCOMPARE(failureOf(op(a)), u"Exception: HTTP 404"_qs);
    }

    // Percent-encoding cannot protect these ids: dots are left as they are, and a segment "." or
    // ".." may be resolved away, while an empty one leaves "//". They have to be refused, unlike
    // "../subscriptions", which has a slash to encode.
    void idsThatAreNoSegmentSendNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_qs;
        QTest::newRow("dot dot") << u".."_qs;
    }
    // Covers operations that put the id into the path; subscribe sends it in the body. Just the
    // fact of a failure is checked, not its wording, and the count at the end shows that it came
    // before anything was sent.
    void idsThatAreNoSegmentSendNothing()
    {
        QFETCH(QString, id);
        const PodcastApi a = api();
        QVERIFY(!failureOf(a.episodes(id, 50)).isEmpty());
        QVERIFY(!failureOf(a.progress(id, u"tok"_qs)).isEmpty());
        QVERIFY(!failureOf(a.unsubscribe(id, u"tok"_qs)).isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    // An empty text gives an empty list without a request. This differs from shows(), where an
    // empty query still asks the server and merely drops "q".
    void discoverWithoutTextAsksNothing()
    {
        QCOMPARE(await(api().discover(QString())).size(), 0);
        QCOMPARE(server.requests().size(), 0);
    }

    // Only web addresses reach the server, which would otherwise fetch whatever it is handed.
    void addFeedTakesOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sent");
        QTest::newRow("https") << u"https://127.0.0.1:9/feed"_qs << true;
        QTest::newRow("http in capitals") << u"HTTP://127.0.0.1:9/feed"_qs << true;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/feed"_qs << false;
        QTest::newRow("script") << u"javascript:alert(1)"_qs << false;
        QTest::newRow("no scheme") << u"127.0.0.1:9/feed"_qs << false;
        QTest::newRow("no host") << u"http:///feed"_qs << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank inside the scheme") << u"ht tp://127.0.0.1/feed"_qs << false;
    }
    void addFeedTakesOnlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, sent);
        // failureOf gives an empty string when the call succeeds, so one variable serves both
        // kinds of row. Accepted addresses get the standing answer for feeds, a readable show.
        const QString error = failureOf(api().addFeed(url, u"tok"_qs));
        QCOMPARE(server.requests().size(), sent ? 1 : 0);
        QCOMPARE(error, sent ? QString() : u"Only http and https feed addresses can be added"_qs);
    }

    // Reads answers of the right shape. Each script is set just before the call it is meant for;
    // the last two calls use the standing answers.
    void answersAsRead()
    {
        // A null in place of the episodes counts as an empty list, not as a malformed answer.
        server.script("GET", "/api/podcasts/preview",
                      StandinResponse::json("{\"show\":{\"show_id\":\"p\",\"title\":\"P\"},\"episodes\":null}"));
        const PodcastPreview empty = await(api().preview(kFeed));
        QCOMPARE(empty.show.title, u"P"_qs);
        QCOMPARE(empty.episodes.size(), 0);

        server.script("GET", "/api/podcasts/preview",
                      StandinResponse::json("{\"show\":{\"show_id\":\"p\"},\"episodes\":[{\"episode_id\":\"e1\"},"
                                            "{\"episode_id\":\"e2\"}]}"));
        const PodcastPreview two = await(api().preview(kFeed));
        QCOMPARE(two.episodes.size(), 2);
        // Looking at the second entry also shows that the order of the answer is kept.
        QCOMPARE(two.episodes[1].episodeId, u"e2"_qs);

        // The id of a category is read and not kept; the name is.
        server.script("GET", "/api/podcasts/categories",
                      StandinResponse::json("[{\"id\":3,\"name\":\"Arts\"},{\"id\":7,\"name\":\"News\"}]"));
        const QList<PodcastCategory> categories = await(api().categories());
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories[1].name, u"News"_qs);

        // "new" here, and 2 and 1 below, come from the route in initTestCase; changing them there
        // breaks this test.
        const Podcast added = await(api().addFeed(kFeed, u"tok"_qs));
        QCOMPARE(added.showId, u"new"_qs);
        const QJsonObject imported = await(api().importOpml(kOpml, u"tok"_qs));
        QCOMPARE(imported.value(u"added"_qs).toInt(), 2);
        QCOMPARE(imported.value(u"failed"_qs).toInt(), 1);
    }

    // Every row is a successful HTTP answer whose content does not fit. JSON that is cut off and
    // JSON of the wrong shape must fail in the same way, so callers have one kind of error to
    // handle.
    void answersOfTheWrongShape_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<Call>("op");
        const Call subscriptions = showsCall([](const PodcastApi &a) { return a.subscriptions(u"tok"_qs); });
        const Call preview = call<PodcastPreview>([](const PodcastApi &a) { return a.preview(kFeed); });
        QTest::newRow("object for a list") << QByteArray("/api/podcasts/subscriptions") << QByteArray("{}") << subscriptions;
        QTest::newRow("list of texts") << QByteArray("/api/podcasts/subscriptions") << QByteArray("[\"s1\"]") << subscriptions;
        QTest::newRow("cut off") << QByteArray("/api/podcasts/subscriptions") << QByteArray("[{\"show_id\":") << subscriptions;
        QTest::newRow("list for a preview") << QByteArray("/api/podcasts/preview") << QByteArray("[]") << preview;
        // The list of episodes is fine here; the missing show alone makes the preview unreadable.
        QTest::newRow("preview without a show") << QByteArray("/api/podcasts/preview") << QByteArray("{\"episodes\":[]}")
                                                << preview;
        QTest::newRow("episodes of texts") << QByteArray("/api/podcasts/preview")
                                           << QByteArray("{\"show\":{},\"episodes\":[\"e1\"]}") << preview;
        QTest::newRow("list for an import")
            << QByteArray("/api/podcasts/import-opml") << QByteArray("[]")
            << call<QJsonObject>([](const PodcastApi &a) { return a.importOpml(kOpml, u"tok"_qs); });
    }
    void answersOfTheWrongShape()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, answer);
        QFETCH(Call, op);
        server.script("*", path, StandinResponse::json(answer));
        const PodcastApi a = api();
        const QString error = failureOf(op(a));
        // Just the kind of error is fixed. The full text is passed along so that a failing row
        // prints what came instead.
        QVERIFY2(error.startsWith(u"FormatException: "_qs), qPrintable(error));
    }

    // The transcript comes back as the server sent it, whatever it looks like.
    void transcriptExactlyAsReceived_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The leading newline and blank, the CRLF line ends and the empty lines at the end would
        // each show trimming or rewriting. The accented letters and quotes show that text/vtt
        // without a charset is read as UTF-8.
        const QByteArray vtt = "\n WEBVTT\r\n\r\n00:00.000 --> 00:02.000\r\n<v Zoë>Café “quoted” ✓\r\n\r\n";
        QTest::newRow("cue file without a charset") << QByteArray("text/vtt") << vtt << QString::fromUtf8(vtt);
        QTest::newRow("JSON is not decoded")
            << QByteArray("application/json") << QByteArray("{\"segments\": [ {\"body\":\"é\"} ] }\n")
            << QString::fromUtf8("{\"segments\": [ {\"body\":\"é\"} ] }\n");
        QTest::newRow("HTML") << QByteArray("text/html") << QByteArray("<p>00:01 Hällo</p>")
                              << QString::fromUtf8("<p>00:01 Hällo</p>");
        QTest::newRow("declared Latin-1") << QByteArray("text/plain; charset=ISO-8859-1") << QByteArray("Caf\xe9")
                                          << QString::fromUtf8("Café");
        // With no charset declared and bytes that are not valid UTF-8, each byte becomes the
        // Latin-1 character of its value: 0xE9 is "é" and 0xFF is "ÿ".
        QTest::newRow("undeclared, not UTF-8") << QByteArray("text/plain") << QByteArray("Caf\xe9 \xff")
                                               << QString::fromLatin1("Caf\xe9 \xff");
        // Read, not failed: a transcript saved in a Windows editor and served as UTF-8, and one in UTF-16.
        QTest::newRow("declared UTF-8 holding windows-1252 bytes")
            << QByteArray("text/vtt; charset=utf-8") << QByteArray("It\x92s \x80") << QString::fromUtf8("It’s €");
        // The byte order mark outranks the declared utf-8 and is not part of the text. The length
        // is given because the data holds zero bytes, at which a plain literal would end: 2 for
        // the mark and 7 characters of 2 bytes make 16.
        QTest::newRow("UTF-16 by its mark") << QByteArray("text/vtt; charset=utf-8")
                                            << QByteArray("\xFF\xFEW\0E\0B\0V\0T\0T\0\xE9\0", 16) << QString::fromUtf8("WEBVTTé");
        QTest::newRow("empty") << QByteArray("text/plain") << QByteArray() << QString();
    }
    void transcriptExactlyAsReceived()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        server.script("GET", "/api/podcasts/transcript", StandinResponse::text(bytes, 200, contentType));
        QCOMPARE(await(api().transcriptText(u"https://127.0.0.1:9/t"_qs)), text);
    }

    // A transcript is held whole, so it keeps to the client's answer cap like any body.
    void transcriptOverTheCapFails()
    {
        // The cap is inclusive: with 4096 set, a body of 8192 bytes fails and one of exactly 4096
        // is read whole. The second call also shows that the client stays usable after the
        // failure.
        HttpLimits limits;
        limits.maxBodyBytes = 4096;
        PodcastApi small(server.baseUrl(), std::make_shared<PlatformHttpClient>(limits));
        server.script("GET", "/api/podcasts/transcript", StandinResponse::text(QByteArray(8192, 'a')));
        QVERIFY(failureOf(small.transcriptText(u"https://127.0.0.1:9/t"_qs)).startsWith(u"FormatException: "_qs));
        server.script("GET", "/api/podcasts/transcript", StandinResponse::text(QByteArray(4096, 'a')));
        QCOMPARE(await(small.transcriptText(u"https://127.0.0.1:9/t"_qs)).size(), 4096);
    }

    // The OPML import waits by its own limit, every other call by the default one.
    void timeLimits_data()
    {
        // The answer comes after 600 ms, and the two limits lie on either side of it, 100 and
        // 5000. Swapping them between rows shows which limit an operation obeys: an import that
        // wrongly took the default would time out in the first row.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Call>("op");
        QTest::addColumn<int>("defaultMs");
        QTest::addColumn<int>("importMs");
        QTest::addColumn<bool>("timesOut");
        const Call import = call<QJsonObject>([](const PodcastApi &a) { return a.importOpml(kOpml, u"tok"_qs); });
        const Call subscriptions = showsCall([](const PodcastApi &a) { return a.subscriptions(u"tok"_qs); });
        const Call subscribe = voidCall([](const PodcastApi &a) { return a.subscribe(u"s"_qs, u"tok"_qs); });
        QTest::newRow("import outlasts the default") << QByteArray("/api/podcasts/import-opml") << import << 100 << 5000 << false;
        QTest::newRow("import over its own") << QByteArray("/api/podcasts/import-opml") << import << 5000 << 100 << true;
        QTest::newRow("list over the default") << QByteArray("/api/podcasts/subscriptions") << subscriptions << 100 << 5000 << true;
        QTest::newRow("change over the default") << QByteArray("/api/podcasts/subscriptions") << subscribe << 100 << 5000 << true;
    }
    void timeLimits()
    {
        QFETCH(QByteArray, path);
        QFETCH(Call, op);
        QFETCH(int, defaultMs);
        QFETCH(int, importMs);
        QFETCH(bool, timesOut);
        // The import row that is allowed to finish must end without any error, so its answer has
        // to be readable.
        StandinResponse slow = path.endsWith("import-opml") ? StandinResponse::json("{\"added\":0,\"failed\":0}")
                                                            : StandinResponse::json("[]");
        slow.delay = 600ms;
        server.script("*", path, slow);
        const PodcastApi a = api(u"tok"_qs, Milliseconds(defaultMs), Milliseconds(importMs));
        const QString error = failureOf(op(a));
        QVERIFY2(error.startsWith(u"TimeoutException: "_qs) == timesOut, qPrintable(error));
        // A different failure would also give "no timeout" above and match the row, so the absence
        // of any error is checked separately.
        if (!timesOut)
            QCOMPARE(error, QString());
    }
};

// Runs the tests with a QCoreApplication, whose event loop the network needs, and without a GUI.
// The .moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPodcastApi)
#include "tst_podcast_api.moc"
