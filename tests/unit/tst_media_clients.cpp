// What episode and recording playback call: the episode position and the recordings' audio URLs on the
// wire through the stand-in's raw log, and the two registries of local files.
#include "core/Preferences.h"
#include "providers/podcasts/DownloadsNotifier.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "services/PodcastApi.h"
#include "services/RecordingsApi.h"

#include "LogCapture.h"
#include "StandinMedia.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace wavorly;
using namespace wavorly::test;

namespace {

// Fails every request the way a transport error does, quoting the URL as Qt's error texts can.
class QuotingFailureClient : public HttpClient
{
public:
    // Runs as a coroutine, so the exception below is kept in the task and comes out where the task
    // is awaited, not at the call of send(). That is the point where a failed transfer would
    // surface too.
    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts) override
    {
        // Stored before the throw, so a test can look afterwards at the URL the client under test
        // built, although the request has failed.
        lastUrl = request.url;
        throw NetworkException(QStringLiteral("Error transferring ") + request.url.toString() +
                               QStringLiteral(" - connection refused"));
        // Not reached, but the co_return is what turns the function into a coroutine. Without it
        // the throw would leave send() directly, before the caller had a task to await.
        co_return HttpResponse();
    }
    QUrl lastUrl;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the file opened and every byte was accepted. The QFile closes as the function returns,
// so the content is out of its buffer before a caller hands the path to a registry.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Holds both servers for the whole run. Qt Test calls initTestCase() once and init() before each
// test function and each of its data rows, so a row starts with an empty request log and no
// scripted answers on `server`. State kept by `media` is not reset between rows: a test that
// expects nothing stored there needs an id no other test has written.
class TestMediaClients : public QObject
{
    Q_OBJECT

    StandinServer server;   // raw-log checks: every /api/ path answers "{}" unless scripted
    StandinServer media;    // the stand-in's own media routes
    // Optional because the value exists only once initTestCase() has installed the routes. Tests
    // dereference it without a check and rely on that order.
    std::optional<StandinMedia> mediaData;

    // Builds a new client per call, so the bearer of one row cannot carry over into the next. The
    // null second argument leaves the client without an injected HTTP client; requests then really
    // go out to the local server.
    template <typename Api> Api client(const QString &base, std::optional<QString> bearer)
    {
        Api api(base, nullptr);
        api.setBearerToken(std::move(bearer));
        return api;
    }
    // Returns a temporary. In await(podcasts().getPosition(...)) it lives until the end of the
    // full expression, and so through the wait. A task stored in a variable and awaited in a later
    // statement would outlive the client that made it.
    PodcastApi podcasts(std::optional<QString> bearer = QStringLiteral("tok"))
    {
        return client<PodcastApi>(server.baseUrl(), std::move(bearer));
    }
    RecordingsApi recordings(std::optional<QString> bearer = QStringLiteral("tok"))
    {
        return client<RecordingsApi>(server.baseUrl(), std::move(bearer));
    }
    // Needs at least one recorded request, since last() on an empty list is invalid. Tests that
    // expect exactly one request compare the count first.
    RecordedRequest last() { return server.requests().last(); }

    // A fixed moment with a fraction of 250 ms, so the expected bodies can hold the literal text
    // 2024-05-01T08:20:30.250Z, and a client that dropped the milliseconds would be noticed.
    static QDateTime savedAt() { return QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30, 250), Qt::UTC); }

private Q_SLOTS:
    // Both servers must be listening before a test asks for baseUrl(). The test functions assume
    // this setup succeeded and do not check it again.
    void initTestCase()
    {
        QVERIFY(server.start());
        // The fallback for any method below /api/. It lets tests that only look at the request get
        // a readable JSON object back without scripting one; init() clears scripts, and this route
        // stays.
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
        QVERIFY(media.start());
        mediaData = installMediaRoutes(media);
    }
    // Without the first call the checks for exactly one or zero requests would count those of
    // earlier rows. Without the second, an error status scripted by one row would answer the next.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // ---- episode position

    void putPosition_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QDateTime>("savedAt");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<double>("position");
        // The target is compared as the raw bytes of the request line, still percent-encoded. A
        // decoded URL would hide the difference between %2F and a real slash.
        QTest::addColumn<QByteArray>("target");
        // Compared byte for byte, so a row also fixes the order of the members and whether an
        // unknown duration is left out or written as null.
        QTest::addColumn<QByteArray>("body");
        // Both numbers are cut, not rounded: 61.7 becomes 61 and 3600.9 becomes 3600. Rounding
        // would give 62 and 3601 and fail the row.
        QTest::newRow("fractions dropped")
            << u"ep-1"_qs << savedAt() << false << std::optional<double>(3600.9) << 61.7
            << QByteArray("/api/podcasts/episodes/ep-1/position")
            << QByteArray("{\"position_seconds\":61,\"duration_seconds\":3600,\"completed\":false,"
                          "\"client_updated_at\":\"2024-05-01T08:20:30.250Z\"}");
        // An absent duration leaves the duration_seconds member out altogether. The position 0.4
        // is cut to 0 and still written, so zero does not count as missing.
        QTest::newRow("no duration known")
            << u"ep-1"_qs << savedAt() << true << std::optional<double>() << 0.4
            << QByteArray("/api/podcasts/episodes/ep-1/position")
            << QByteArray("{\"position_seconds\":0,\"completed\":true,\"client_updated_at\":\"2024-05-01T08:20:30.250Z\"}");
        // JSON has no way to write NaN, so the client has to treat it like an absent duration. The
        // expected body has no duration_seconds member.
        QTest::newRow("a duration that is no number is not known")
            << u"ep-1"_qs << savedAt() << false << std::optional<double>(std::nan("")) << 5.0
            << QByteArray("/api/podcasts/episodes/ep-1/position")
            << QByteArray("{\"position_seconds\":5,\"completed\":false,\"client_updated_at\":\"2024-05-01T08:20:30.250Z\"}");
        // 10:20:30 at two hours ahead of UTC is 08:20:30Z. The moment has no fraction, yet the
        // text ends in .000Z: the three digits are written even when they are zero.
        QTest::newRow("a moment with an offset is written in UTC, whole milliseconds kept")
            << u"ep-1"_qs << QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::OffsetFromUTC, 2 * 3600) << false
            << std::optional<double>(10) << 1.0 << QByteArray("/api/podcasts/episodes/ep-1/position")
            << QByteArray("{\"position_seconds\":1,\"duration_seconds\":10,\"completed\":false,"
                          "\"client_updated_at\":\"2024-05-01T08:20:30.000Z\"}");
        // The same instant as savedAt(), converted to the zone of the machine running the test.
        // The expected text is therefore the same in every time zone.
        QTest::newRow("a local time is written in UTC")
            << u"ep-1"_qs << savedAt().toLocalTime() << false << std::optional<double>() << 1.0
            << QByteArray("/api/podcasts/episodes/ep-1/position")
            << QByteArray("{\"position_seconds\":1,\"completed\":false,\"client_updated_at\":\"2024-05-01T08:20:30.250Z\"}");
        // Each slash of the id becomes %2F and each space %20, while the dots stay as they are.
        // Because the slashes around it are encoded, the ".." is plain text inside one segment and
        // cannot climb to another path.
        QTest::newRow("slash and spaces stay in one segment")
            << u"a/b c/../d"_qs << savedAt() << false << std::optional<double>() << 1.0
            << QByteArray("/api/podcasts/episodes/a%2Fb%20c%2F..%2Fd/position")
            << QByteArray("{\"position_seconds\":1,\"completed\":false,\"client_updated_at\":\"2024-05-01T08:20:30.250Z\"}");
    }
    void putPosition()
    {
        QFETCH(QString, id);
        // The local variable made here hides the static savedAt() for the rest of the function, so
        // the call below sends the moment of the row.
        QFETCH(QDateTime, savedAt);
        QFETCH(bool, completed);
        QFETCH(std::optional<double>, duration);
        QFETCH(double, position);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // The last argument is a token as well, yet no expected target has a query. The rows so
        // also fix that it stays out of the URL when the client has a bearer.
        await(podcasts().putPosition(id, savedAt, completed, duration, position, u"tok"_qs));
        // Rules out a repeated or additional request, and makes the call of last() below valid.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest request = last();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.target, target);
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(request.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
    }

    void getPosition_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("bearer");
        QTest::addColumn<QByteArray>("target");
        // The test passes "sess" as session in every row. Here the bearer identifies the caller,
        // so the target must end at /position; in the next row there is no bearer and the same
        // value appears as ?session=sess.
        QTest::newRow("with a bearer the session stays out")
            << u"ep 1/x"_qs << std::optional<QString>(u"tok"_qs) << QByteArray("/api/podcasts/episodes/ep%201%2Fx/position");
        QTest::newRow("without a bearer the session travels")
            << u"ep-1"_qs << std::optional<QString>() << QByteArray("/api/podcasts/episodes/ep-1/position?session=sess");
        // The é is encoded as its two UTF-8 bytes, C3 and A9, each with its own percent sign.
        QTest::newRow("non-ASCII") << u"caf\u00e9"_qs << std::optional<QString>(u"tok"_qs)
                                   << QByteArray("/api/podcasts/episodes/caf%C3%A9/position");
    }
    void getPosition()
    {
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, bearer);
        QFETCH(QByteArray, target);
        (void)await(podcasts(bearer).getPosition(id, u"sess"_qs));
        const RecordedRequest request = last();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, target);
        QVERIFY(request.body.isEmpty());
        // A GET without a body must not announce a content type. header() gives an empty optional
        // for a header that was not sent, which differs from one sent with an empty value.
        QVERIFY(!request.header("Content-Type"));
        QCOMPARE(request.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization").has_value(), bearer.has_value());
    }

    // These ids cannot stand as a path segment. An empty one would leave two slashes in a row, and
    // "." and ".." are taken out when a URL path is normalised: episodes/../position would turn
    // into /api/podcasts/position, a different resource.
    void positionIdsThatAreNoSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_qs;
        QTest::newRow("dot dot") << u".."_qs;
    }
    void positionIdsThatAreNoSegment()
    {
        QFETCH(QString, id);
        // The fallback route answers "{}" to anything, so a request that did get out would succeed
        // and failureOf() would have no text to return. A text here, together with the zero count
        // below, shows that the id is refused before anything is sent.
        QVERIFY(!failureOf(podcasts().getPosition(id, std::nullopt)).isEmpty());
        QVERIFY(!failureOf(podcasts().putPosition(id, savedAt(), false, std::nullopt, 1, std::nullopt)).isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    void positionFailures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: any FormatException
        // The error is compared as a whole, so any part of the server's body added to the text
        // would fail the row. The scripted body holds a recognisable sentence for that purpose.
        QTest::newRow("get 404, body not included")
            << QByteArray("GET") << 404 << QByteArray("{\"error\":\"no such episode\"}") << u"Exception: HTTP 404"_qs;
        QTest::newRow("put 500") << QByteArray("PUT") << 500 << QByteArray("{}") << u"Exception: HTTP 500"_qs;
        QTest::newRow("array") << QByteArray("GET") << 200 << QByteArray("[]")
                               << u"FormatException: Expected a JSON object, got array"_qs;
        // This row and the two after it leave the expected text empty, because only the kind of
        // error is fixed for them and not its wording.
        QTest::newRow("number") << QByteArray("GET") << 200 << QByteArray("12") << QString();
        QTest::newRow("broken JSON") << QByteArray("GET") << 200 << QByteArray("{\"position_seconds\":") << QString();
        QTest::newRow("empty body") << QByteArray("GET") << 200 << QByteArray() << QString();
    }
    void positionFailures()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Scripted for the method of the row. A client that used another method would reach the
        // "{}" route instead and not fail as expected.
        server.script(method, "/api/podcasts/episodes/*", StandinResponse::json(body, status));
        const QString failure =
            method == "GET" ? failureOf(podcasts().getPosition(u"e"_qs, std::nullopt))
                            : failureOf(podcasts().putPosition(u"e"_qs, savedAt(), false, std::nullopt, 1, std::nullopt));
        if (error.isEmpty())
            QVERIFY2(failure.startsWith(u"FormatException: "_qs), qPrintable(failure));
        else
            QCOMPARE(failure, error);
    }

    void episodePosition_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("position"); // -1: reading fails
        QTest::addColumn<bool>("completed");
        // Reading cuts the fraction just as writing does: 61.9 gives 61.
        QTest::newRow("fraction dropped") << QByteArray("{\"position_seconds\":61.9,\"completed\":true}") << qint64(61) << true;
        QTest::newRow("nothing saved") << QByteArray("{}") << qint64(0) << false;
        QTest::newRow("nulls") << QByteArray("{\"position_seconds\":null,\"completed\":null}") << qint64(0) << false;
        // The two members differ in strictness. A completed value that is not the JSON value true
        // reads as false without an error, while a position of the wrong type makes the reading
        // fail, as the last rows show.
        QTest::newRow("only the value true completes")
            << QByteArray("{\"position_seconds\":5,\"completed\":\"true\"}") << qint64(5) << false;
        QTest::newRow("a one does not complete") << QByteArray("{\"completed\":1}") << qint64(0) << false;
        QTest::newRow("position as text") << QByteArray("{\"position_seconds\":\"12\"}") << qint64(-1) << false;
        QTest::newRow("position as object") << QByteArray("{\"position_seconds\":{}}") << qint64(-1) << false;
    }
    void episodePosition()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, position);
        QFETCH(bool, completed);
        server.script("GET", "/api/podcasts/episodes/*", StandinResponse::json(body));
        // Awaited outside the try block below: the fetch has to succeed even for the bad bodies.
        // The wrong type must be reported by fromJson(), not by getPosition().
        const QJsonObject answer = await(podcasts().getPosition(u"e"_qs, std::nullopt));
        if (position < 0) {
            try {
                (void)EpisodePosition::fromJson(answer);
                QFAIL("the position read");
            } catch (const json::JsonError &e) {
                // The message has to name the member at fault. An exception of another type is not
                // caught here and would not pass as the expected failure.
                QVERIFY2(e.message().contains(u"position_seconds"_qs), qPrintable(e.message()));
            }
            return;
        }
        const EpisodePosition read = EpisodePosition::fromJson(answer);
        QCOMPARE(read.positionSeconds, position);
        QCOMPARE(read.completed, completed);
    }

    // Reads, writes and reads again with an id holding a slash and spaces, so both directions must
    // encode it to the same resource. The first read expects default values and so depends on no
    // other test having stored this id.
    void positionRoundTripThroughTheStandin()
    {
        const QString id = u"show 1/ep 2"_qs;
        PodcastApi api(media.baseUrl(), nullptr);
        api.setBearerToken(u"tok"_qs);
        QCOMPARE(EpisodePosition::fromJson(await(api.getPosition(id, std::nullopt))), EpisodePosition());
        await(api.putPosition(id, savedAt(), true, 1800, 1799.5, std::nullopt));
        const EpisodePosition back = EpisodePosition::fromJson(await(api.getPosition(id, std::nullopt)));
        // 1799.5 went out as 1799, and the whole number is what comes back.
        QCOMPARE(back.positionSeconds, 1799);
        QVERIFY(back.completed);
        // Looks past the HTTP layer: the entry is found under the plain id, so the encoded segment
        // was decoded to exactly the text the client was given.
        QCOMPARE(mediaData->position(id).value_or(QJsonObject()).value(u"episode_id"_qs).toString(), id);

        // With neither a bearer nor a session nothing identifies the caller, and both calls must
        // end in a 401 instead of reading or overwriting the position stored above.
        PodcastApi anonymous(media.baseUrl(), nullptr);
        QCOMPARE(failureOf(anonymous.getPosition(id, std::nullopt)), u"Exception: HTTP 401"_qs);
        QCOMPARE(failureOf(anonymous.putPosition(id, savedAt(), false, std::nullopt, 1, std::nullopt)),
                 u"Exception: HTTP 401"_qs);
    }

    // ---- recordings audio

    void audioUrl_data()
    {
        QTest::addColumn<std::optional<QString>>("bearer");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");  // after the base URL
        // Unlike the position calls, this one puts the session into the query even when a bearer
        // is set. The result is a bare URL string for others to open, and a string cannot bring an
        // Authorization header along.
        QTest::newRow("session also with a bearer")
            << std::optional<QString>(u"tok"_qs) << u"t1"_qs << u"rec-1"_qs << u"/api/recordings/rec-1/audio?session=t1"_qs;
        QTest::newRow("session without a bearer")
            << std::optional<QString>() << u"t1"_qs << u"rec-1"_qs << u"/api/recordings/rec-1/audio?session=t1"_qs;
        // Two encodings meet in one URL. In the path a space becomes %20. In the query it becomes
        // +, so the real plus has to be written %2B, or it would be read back as a space: "a&b=c+d
        // e" turns into a%26b%3Dc%2Bd+e.
        QTest::newRow("token query-encoded, id one segment")
            << std::optional<QString>() << u"a&b=c+d e"_qs << u"x/y z"_qs
            << u"/api/recordings/x%2Fy%20z/audio?session=a%26b%3Dc%2Bd+e"_qs;
    }
    void audioUrl()
    {
        QFETCH(std::optional<QString>, bearer);
        QFETCH(QString, token);
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(recordings(bearer).audioUrl(token, id), server.baseUrl() + path);
        // Building the URL is a local matter; asking for it must cause no traffic.
        QCOMPARE(server.requests().size(), 0);
    }

    void audioUrlOfAnIdThatIsNoSegment()
    {
        // audioUrl() returns a string and not a task, so a bad id throws from the call itself.
        // That is why the loop catches the exception by hand and does not go through failureOf().
        for (const QString &id : {QString(), u"."_qs, u".."_qs}) {
            bool thrown = false;
            try {
                (void)recordings().audioUrl(u"t"_qs, id);
            } catch (const std::exception &) {
                thrown = true;
            }
            QVERIFY2(thrown, qPrintable(id));
        }
    }

    void signedAudioUrlRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("bearer");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("bearer, no session") << std::optional<QString>(u"tok"_qs) << u"rec-1"_qs
                                            << QByteArray("/api/recordings/rec-1/signed-url");
        QTest::newRow("no bearer: session") << std::optional<QString>() << u"rec-1"_qs
                                            << QByteArray("/api/recordings/rec-1/signed-url?session=sess");
        QTest::newRow("slash and spaces stay in one segment")
            << std::optional<QString>(u"tok"_qs) << u"a/b c/../d"_qs
            << QByteArray("/api/recordings/a%2Fb%20c%2F..%2Fd/signed-url");
    }
    void signedAudioUrlRequest()
    {
        QFETCH(std::optional<QString>, bearer);
        QFETCH(QString, id);
        QFETCH(QByteArray, target);
        // The fallback answer "{}" would not do here: it has no url, and reading the answer would
        // fail before the request could be examined.
        server.script("GET", "/api/recordings/*", StandinResponse::json("{\"url\":\"http://127.0.0.1/x\"}"));
        (void)await(recordings(bearer).signedAudioUrl(u"sess"_qs, id));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest request = last();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, target);
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.header("Content-Type"));
        QCOMPARE(request.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        // The header is present exactly when a bearer was set. Together with the target this shows
        // that one of the two credentials travels, not both and not neither.
        QCOMPARE(request.header("Authorization").has_value(), bearer.has_value());
    }

    void signedAudioUrlAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Holds a fragment that the failure text must contain: the name of the member at fault, or
        // the prefix of the error. The fragment is matched anywhere in the text, so the rest of
        // the wording is free.
        QTest::addColumn<QString>("error"); // empty: the answer reads
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("stream");
        // A missing contentType reads as audio/mpeg and a missing stream as false. The next row
        // expects the same for explicit nulls; url alone has no default.
        QTest::newRow("only url") << 200 << QByteArray("{\"url\":\"http://127.0.0.1/s\"}") << QString()
                                  << u"audio/mpeg"_qs << false;
        QTest::newRow("nulls take the defaults")
            << 200 << QByteArray("{\"url\":\"http://127.0.0.1/s\",\"contentType\":null,\"stream\":null}") << QString()
            << u"audio/mpeg"_qs << false;
        QTest::newRow("full") << 200
                              << QByteArray("{\"url\":\"http://127.0.0.1/s\",\"contentType\":\"audio/ogg\",\"stream\":true}")
                              << QString() << u"audio/ogg"_qs << true;
        QTest::newRow("no url") << 200 << QByteArray("{\"contentType\":\"audio/ogg\"}") << u"url"_qs << QString() << false;
        QTest::newRow("url null") << 200 << QByteArray("{\"url\":null}") << u"url"_qs << QString() << false;
        QTest::newRow("url a number") << 200 << QByteArray("{\"url\":5}") << u"url"_qs << QString() << false;
        // A null takes the default, but a value of the wrong type is an error. "yes" is neither
        // converted to true nor passed over.
        QTest::newRow("stream a text") << 200 << QByteArray("{\"url\":\"u\",\"stream\":\"yes\"}") << u"stream"_qs
                                       << QString() << false;
        QTest::newRow("contentType a number") << 200 << QByteArray("{\"url\":\"u\",\"contentType\":1}")
                                              << u"contentType"_qs << QString() << false;
        QTest::newRow("array") << 200 << QByteArray("[{\"url\":\"u\"}]") << u"FormatException: "_qs << QString() << false;
        QTest::newRow("broken JSON") << 200 << QByteArray("{\"url\":") << u"FormatException: "_qs << QString() << false;
        QTest::newRow("403, body not included")
            << 403 << QByteArray("{\"error\":\"not yours\"}") << u"Exception: HTTP 403"_qs << QString() << false;
    }
    void signedAudioUrlAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        server.script("GET", "/api/recordings/*", StandinResponse::json(body, status));
        if (!error.isEmpty()) {
            const QString failure = failureOf(recordings().signedAudioUrl(u"t"_qs, u"r"_qs));
            QVERIFY2(failure.startsWith(u"FormatException: "_qs) || failure.startsWith(u"Exception: "_qs),
                     qPrintable(failure));
            QVERIFY2(failure.contains(error), qPrintable(failure));
            return;
        }
        // Fetched only after the failing rows have returned, because those rows carry mere fillers
        // in these two columns.
        QFETCH(QString, contentType);
        QFETCH(bool, stream);
        const SignedAudioUrl answer = await(recordings().signedAudioUrl(u"t"_qs, u"r"_qs));
        // A literal can be compared here because all rows that are expected to read use the same
        // url.
        QCOMPARE(answer.url, u"http://127.0.0.1/s"_qs);
        QCOMPARE(answer.contentType, contentType);
        QCOMPARE(answer.stream, stream);
    }

    void tokensNeverReachErrorsOrLogs()
    {
        const QString token = u"sekrit-42"_qs;
        // Created before the client and the calls, so that lines logged while either is at work
        // are captured.
        LogCapture logs;
        // The test keeps its own share of the client in order to read lastUrl once the call has
        // failed.
        auto failing = std::make_shared<QuotingFailureClient>();
        RecordingsApi api(server.baseUrl(), failing); // no bearer: the token travels in the query
        const QString failure = failureOf(api.signedAudioUrl(token, u"r"_qs));
        // Guards the checks below. If the token had not been in the URL that the exception quotes,
        // its absence from the error text would prove nothing.
        QVERIFY2(failing->lastUrl.toString().contains(token), "the token was not in the request URL");
        // The client throws a NetworkException, but the text that arrives begins with
        // ClientException. The error is so rewritten on its way, which is where the quoted URL has
        // to lose the token.
        QVERIFY2(failure.startsWith(u"ClientException: "_qs), qPrintable(failure));
        QVERIFY2(!failure.contains(token), qPrintable(failure));
        (void)api.audioUrl(token, u"r"_qs);
        for (const QString &line : logs.lines())
            QVERIFY2(!line.contains(token), qPrintable(line));
    }

    // The stand-in's audio as the local player and a speaker fetch it.
    void standinServesRecordingAudio()
    {
        PlatformHttpClient http;
        RecordingsApi api(media.baseUrl(), nullptr);
        // Sends just the headers it is given. A request made this way has no Authorization header,
        // so the URL alone must grant access.
        auto fetch = [&http](const QString &url, Headers headers = {}) {
            HttpRequest request;
            request.url = QUrl(url);
            request.headers = std::move(headers);
            return await(http.send(std::move(request)));
        };
        const QByteArray wav = StandinMedia::recordingAudio();
        // A RIFF file starts with four letters and a four-byte size; the form type, WAVE, follows
        // at offset 8.
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE");

        const HttpResponse whole = fetch(api.audioUrl(u"t"_qs, u"rec 1/a"_qs));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, wav);
        QCOMPARE(whole.header("Content-Type").value_or(QByteArray()), QByteArray("audio/wav"));

        // An open range runs from byte 100 to the end. Offsets count from zero and the last one is
        // inclusive, hence size - 1 below: for 1000 bytes the header would read "bytes
        // 100-999/1000".
        const HttpResponse part = fetch(api.audioUrl(u"t"_qs, u"r"_qs), {{"Range", "bytes=100-"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, wav.mid(100));
        QCOMPARE(part.header("Content-Range").value_or(QByteArray()),
                 "bytes 100-" + QByteArray::number(wav.size() - 1) + '/' + QByteArray::number(wav.size()));
        QCOMPARE(fetch(api.audioUrl(u"t"_qs, u"r"_qs), {{"Range", "bytes=999999-"}}).status, 416);

        QCOMPARE(fetch(media.baseUrl() + u"/api/recordings/r/audio"_qs).status, 401);

        const SignedAudioUrl signedUrl = await(api.signedAudioUrl(u"t"_qs, u"rec 1/a"_qs));
        QVERIFY(!signedUrl.stream);
        const HttpResponse bySpeaker = fetch(signedUrl.url); // no header of any kind
        QCOMPARE(bySpeaker.status, 200);
        QCOMPARE(bySpeaker.body, wav);
        QString forged = signedUrl.url;
        // Points the signed URL at another recording and leaves the query as it was. The id is
        // searched for in its encoded form because that is how it stands in the URL.
        forged.replace(u"rec%201%2Fa"_qs, u"other"_qs);
        // Makes sure the replacement found something. Otherwise the unchanged URL would be
        // fetched, and the 403 below would fail for a misleading reason.
        QVERIFY(forged != signedUrl.url);
        QCOMPARE(fetch(forged).status, 403);
        // section() with 0, 0 gives the part before the question mark, so this is the right
        // recording without its signature.
        QCOMPARE(fetch(signedUrl.url.section(u'?', 0, 0)).status, 403);
    }

    // ---- episode download registry

    void episodeRegistry_data()
    {
        // In each entry %INSIDE% is a file in the registry's folder, %OUTSIDE% one beside the folder,
        // %LINK% a link in the folder to the outside file, %FOLDER% the folder itself.
        QTest::addColumn<QByteArray>("entry");      // the value stored for "e1"; empty: no preference
        QTest::addColumn<QString>("status");        // empty: the registry is empty
        QTest::addColumn<bool>("playable");         // localFile gives the inside file
        QTest::addColumn<bool>("diagnostic");
        const QByteArray head = "{\"episode\":{\"episode_id\":\"e1\",\"title\":\"One\"},\"show\":{\"show_id\":\"s1\"}";
        // `head` leaves its object open. The lambda appends the further members, which must begin
        // with a comma, and then the closing brace.
        auto entry = [&head](const QByteArray &rest) { return head + rest + '}'; };
        QTest::newRow("no preference") << QByteArray() << QString() << false << false;
        QTest::newRow("finished, file there")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%INSIDE%\"") << u"downloaded"_qs << true << false;
        // An entry whose file cannot be used stays in the registry with the status failed. It is
        // not dropped, and nothing is logged for it.
        QTest::newRow("finished, file gone")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%FOLDER%/gone.mp3\"") << u"failed"_qs << false << false;
        QTest::newRow("finished without a path") << entry(",\"status\":\"downloaded\"") << u"failed"_qs << false << false;
        // The file exists here, yet the entry is not playable: at load a status other than
        // downloaded turns into failed, whatever lies on the disk. The next row reaches the same
        // result through the default status, queued.
        QTest::newRow("still downloading")
            << entry(",\"status\":\"downloading\",\"file_path\":\"%INSIDE%\"") << u"failed"_qs << false << false;
        QTest::newRow("no status reads as queued")
            << entry(",\"file_path\":\"%INSIDE%\"") << u"failed"_qs << false << false;
        QTest::newRow("a file outside the folder")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%OUTSIDE%\"") << u"failed"_qs << false << false;
        QTest::newRow("climbing out with ..")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%FOLDER%/../outside.mp3\"") << u"failed"_qs << false
            << false;
        // The path itself lies in the folder and only its target does not. Comparing path prefixes
        // would accept it, so the link has to be resolved before the comparison.
        QTest::newRow("a link leading out")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%LINK%\"") << u"failed"_qs << false << false;
        // The name matches the file inside the folder, but a stored path must be absolute and is
        // not completed with the folder.
        QTest::newRow("a relative path")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"ep.mp3\"") << u"failed"_qs << false << false;
        QTest::newRow("the folder itself")
            << entry(",\"status\":\"downloaded\",\"file_path\":\"%FOLDER%\"") << u"failed"_qs << false << false;
        // From here on the entry cannot be read at all, which differs from a file that cannot be
        // used: the registry stays empty and one diagnostic is logged.
        QTest::newRow("a status outside the four") << entry(",\"status\":\"paused\"") << QString() << false << true;
        QTest::newRow("an entry that is no object") << QByteArray("[]") << QString() << false << true;
        QTest::newRow("no show") << QByteArray("{\"episode\":{\"episode_id\":\"e1\"},\"status\":\"downloaded\"}")
                                 << QString() << false << true;
        QTest::newRow("progress of the wrong type") << entry(",\"progress\":\"half\"") << QString() << false << true;
    }
    void episodeRegistry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, status);
        QFETCH(bool, playable);
        QFETCH(bool, diagnostic);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"podcasts"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString inside = folder + u"/ep.mp3"_qs;
        const QString outside = dir.filePath(u"outside.mp3"_qs);
        // Both files exist with the same content, so a row that is refused is refused for where
        // its path leads, not because the file is missing.
        QVERIFY(writeFile(inside, "ID3") && writeFile(outside, "ID3"));
        QVERIFY(QFile::link(outside, folder + u"/link.mp3"_qs));
        auto prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        // An empty column means that the preference is not set at all, the state of a first start,
        // and not that an empty text is stored.
        if (!entry.isEmpty()) {
            // The paths go into the JSON text unescaped. That works because Qt writes them with
            // forward slashes, so no backslash turns up to be read as an escape.
            entry.replace("%INSIDE%", inside.toUtf8()).replace("%OUTSIDE%", outside.toUtf8());
            entry.replace("%LINK%", (folder + u"/link.mp3"_qs).toUtf8()).replace("%FOLDER%", folder.toUtf8());
            prefs->setText(DownloadsNotifier::preferenceKey, QString::fromUtf8("{\"e1\":" + entry + '}'));
        }

        // The registry loads in its constructor, so the capture has to be in place before the next
        // line.
        LogCapture logs;
        DownloadsNotifier registry(prefs, folder);
        const QStringList diagnostics = logs.linesStartingWith(u"Failed to load downloads registry: "_qs);
        QCOMPARE(diagnostics.size(), diagnostic ? 1 : 0);
        if (status.isEmpty()) {
            QVERIFY(registry.state().isEmpty());
            QCOMPARE(registry.localFile(u"e1"_qs), std::optional<QString>());
            return;
        }
        QCOMPARE(registry.state().keys(), QStringList{u"e1"_qs});
        const PodcastDownload read = registry.state().value(u"e1"_qs);
        QCOMPARE(downloadStatusName(read.status), status);
        QCOMPARE(read.episode.title, u"One"_qs);
        QCOMPARE(read.show.showId, u"s1"_qs);
        // localFile() answers with the canonical path. The expected value is resolved the same
        // way, because the temporary directory can itself lie behind a link, and the plain text of
        // `inside` would then differ.
        QCOMPARE(registry.localFile(u"e1"_qs),
                 playable ? std::optional<QString>(QFileInfo(inside).canonicalFilePath()) : std::nullopt);
        QCOMPARE(registry.localFile(u"other"_qs), std::optional<QString>());
    }

    void episodeRegistryKeepsFieldsOfAFailedEntry()
    {
        QTemporaryDir dir;
        PodcastDownload stored;
        stored.episode.episodeId = u"e1"_qs;
        stored.show.showId = u"s1"_qs;
        stored.status = DownloadStatus::Downloaded;
        // This file is never created, which is what makes the load mark the entry as failed.
        stored.filePath = dir.filePath(u"gone.mp3"_qs);
        stored.progress = 0.75;
        stored.bytesTotal = 4096;
        stored.downloadedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
        auto prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        // Written with the same toJson() that the application type offers, so the test also shows
        // that each compared field survives writing and reading.
        prefs->setText(DownloadsNotifier::preferenceKey,
                       QString::fromUtf8(json::Object().add(u"e1"_qs, stored.toJson()).toJson()));
        const DownloadsNotifier registry(prefs, dir.path());
        const PodcastDownload read = registry.state().value(u"e1"_qs);
        // The status is the one value the load replaces. Path, progress, size and time stay as
        // stored, so what was known about the lost download remains available.
        QCOMPARE(read.status, DownloadStatus::Failed);
        QCOMPARE(read.filePath, stored.filePath);
        QCOMPARE(read.progress, 0.75);
        QCOMPARE(read.bytesTotal, qint64(4096));
        QCOMPARE(read.downloadedAt, stored.downloadedAt);
    }

    void episodeDownloadStoredForm()
    {
        PodcastDownload plain;
        plain.episode.episodeId = u"e1"_qs;
        plain.show.showId = u"s1"_qs;
        const QJsonObject json = plain.toJson().toQJsonObject();
        QStringList order;
        // The order is taken from the json::Value and not from the QJsonObject above, which keeps
        // its keys sorted and would hide the order they are written in.
        const json::Value written = plain.toJson();
        for (const auto &member : written.members())
            order.append(member.first);
        QCOMPARE(order, (QStringList{u"episode"_qs, u"show"_qs, u"status"_qs, u"file_path"_qs, u"progress"_qs,
                                     u"bytes_total"_qs, u"downloaded_at"_qs}));
        QCOMPARE(json.value(u"status"_qs).toString(), u"queued"_qs);
        // isNull() is false for a member that is absent, since QJsonObject reports that as
        // undefined. The check therefore proves that the member is written, with the value null.
        QVERIFY(json.value(u"file_path"_qs).isNull());
        QVERIFY(json.value(u"downloaded_at"_qs).isNull());
        // Missing values read with their defaults.
        const PodcastDownload bare = PodcastDownload::fromJson(
            QJsonObject{{u"episode"_qs, QJsonObject()}, {u"show"_qs, QJsonObject()}, {u"downloaded_at"_qs, u"soon"_qs}});
        // Without a status the entry is queued, and an unknown size reads as -1, which cannot be
        // confused with an empty file. The text "soon" is no date and reads as no date instead of
        // failing the entry.
        QCOMPARE(bare.status, DownloadStatus::Queued);
        QCOMPARE(bare.progress, 0.0);
        QCOMPARE(bare.bytesTotal, qint64(-1));
        QCOMPARE(bare.downloadedAt, std::optional<QDateTime>());
    }

    void episodeFileGoneAfterTheLoad()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"ep.mp3"_qs);
        QVERIFY(writeFile(file, "ID3"));
        // The episode keeps its default id here. The lookups below find the entry through the key
        // "e1" in the stored object.
        PodcastDownload stored;
        stored.status = DownloadStatus::Downloaded;
        stored.filePath = file;
        auto prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        prefs->setText(DownloadsNotifier::preferenceKey,
                       QString::fromUtf8(json::Object().add(u"e1"_qs, stored.toJson()).toJson()));
        const DownloadsNotifier registry(prefs, dir.path());
        // The first lookup must succeed, or the empty answer after the removal would say nothing.
        // The pair shows that localFile() looks at the disk on each call and does not rely on what
        // the load found.
        QVERIFY(registry.localFile(u"e1"_qs));
        QVERIFY(QFile::remove(file));
        QCOMPARE(registry.localFile(u"e1"_qs), std::optional<QString>());
    }

    // ---- offline copies of recordings

    void offlineCopyLookup_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("file"); // "inside", "outside", "missing", "none"
        QTest::addColumn<bool>("playable");
        // The column holds the status as a plain int, and the test casts it back to
        // DownloadStatus.
        const int done = int(DownloadStatus::Downloaded);
        QTest::newRow("finished") << done << u"inside"_qs << true;
        QTest::newRow("finished, file gone") << done << u"missing"_qs << false;
        QTest::newRow("finished without a path") << done << u"none"_qs << false;
        // The outside file has the same name, r1.mp3, as the one in the folder. A check by file
        // name alone would accept it.
        QTest::newRow("finished, outside the folder") << done << u"outside"_qs << false;
        // In this row and the two after it the file is in place, so the status alone makes the
        // copy unplayable.
        QTest::newRow("downloading") << int(DownloadStatus::Downloading) << u"inside"_qs << false;
        QTest::newRow("queued") << int(DownloadStatus::Queued) << u"inside"_qs << false;
        QTest::newRow("failed") << int(DownloadStatus::Failed) << u"inside"_qs << false;
    }
    void offlineCopyLookup()
    {
        QFETCH(int, status);
        QFETCH(QString, file);
        QFETCH(bool, playable);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"recordings"_qs);
        QVERIFY(QDir().mkpath(folder));
        const QString inside = folder + u"/r1.mp3"_qs;
        const QString outside = dir.filePath(u"r1.mp3"_qs);
        QVERIFY(writeFile(inside, "ID3") && writeFile(outside, "ID3"));
        // Null preferences are accepted: put() and localFile() work on the state in memory, and
        // the lookup does not depend on storage.
        RecordingDownloadsNotifier registry(nullptr, folder);
        RecordingDownload copy;
        copy.recording.id = u"r1"_qs;
        copy.status = DownloadStatus(status);
        // "none" matches no branch and leaves filePath unset, which is the finished copy without a
        // path.
        if (file == u"inside")
            copy.filePath = inside;
        else if (file == u"outside")
            copy.filePath = outside;
        else if (file == u"missing")
            copy.filePath = folder + u"/gone.mp3"_qs;
        registry.put(copy);
        QCOMPARE(registry.localFile(u"r1"_qs),
                 playable ? std::optional<QString>(QFileInfo(inside).canonicalFilePath()) : std::nullopt);
        QCOMPARE(registry.localFile(u"r2"_qs), std::optional<QString>());
    }

    void offlineCopiesArePersistedAndNeverReadBack()
    {
        QTemporaryDir dir;
        auto prefs = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        RecordingDownloadsNotifier registry(prefs, dir.path());
        // The spy counts from its construction on, so it has to exist before the first put().
        QSignalSpy changes(&registry, &RecordingDownloadsNotifier::stateChanged);
        RecordingDownload copy;
        copy.recording.id = u"r1"_qs;
        copy.recording.startedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
        copy = copy.copyWith(DownloadStatus::Downloaded, dir.filePath(u"r1.mp3"_qs), 1.0);
        registry.put(copy);
        RecordingDownload other = copy;
        other.recording.id = u"r2"_qs;
        registry.put(other.copyWith(DownloadStatus::Queued));
        registry.remove(u"r2"_qs);
        registry.remove(u"unknown"_qs);
        // Three changes: putting r1, putting r2 and removing r2. Removing the unknown id changes
        // nothing and must not emit, or listeners would update for no reason.
        QCOMPARE(changes.size(), 3);

        // Dereferenced without a check, because the calls above must have written the preference.
        // A registry that did not persist its state would break here.
        const QJsonObject stored = json::parseObject(prefs->text(RecordingDownloadsNotifier::preferenceKey)->toUtf8());
        QCOMPARE(stored.keys(), QStringList{u"r1"_qs});
        QStringList order;
        const json::Value written = copy.toJson();
        for (const auto &member : written.members())
            order.append(member.first);
        QCOMPARE(order, (QStringList{u"recording"_qs, u"status"_qs, u"file_path"_qs, u"progress"_qs, u"downloaded_at"_qs}));
        const QJsonObject entry = stored.value(u"r1"_qs).toObject();
        QCOMPARE(entry.value(u"status"_qs).toString(), u"downloaded"_qs);
        QCOMPARE(entry.value(u"file_path"_qs).toString(), dir.filePath(u"r1.mp3"_qs));
        QCOMPARE(entry.value(u"recording"_qs).toObject().value(u"id"_qs).toString(), u"r1"_qs);
        // copyWith() was given a status, a path and a progress. A finished status does not fill in
        // the time by itself, and the member is still written, as null.
        QVERIFY(entry.value(u"downloaded_at"_qs).isNull());

        // Uses the same preferences, which the checks above showed to contain r1. The empty state
        // therefore comes from not reading the entry, not from a lack of stored data.
        const RecordingDownloadsNotifier nextRun(prefs, dir.path());
        QVERIFY(nextRun.state().isEmpty());
    }
};

// Creates a QCoreApplication without GUI support. That gives the event loop the servers and
// awaited requests need, and the test can run without a display.
QTEST_GUILESS_MAIN(TestMediaClients)
#include "tst_media_clients.moc"
