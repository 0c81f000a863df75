// Episodes and recordings through the playback holder: resuming at the account's saved position, the
// 15 s position save, the end of an episode, a downloaded file, a recording from the server, skip lists
// and starting from another device's now-playing record. Real libmpv (null output); manual clock.
#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "StandinMedia.h"
#include "StandinRelay.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

// The id does double duty: it also ends the title, so "gone" becomes "Episode gone", the text the
// failed-start test looks for in its notice. The showId has to match the one show() returns.
PodcastEpisode episode(const QString &id, const QString &url)
{
    PodcastEpisode e;
    e.episodeId = id;
    e.showId = QStringLiteral("show-1");
    e.title = QStringLiteral("Episode ") + id;
    e.audioUrl = url;
    return e;
}

Podcast show()
{
    Podcast p;
    p.showId = QStringLiteral("show-1");
    p.title = QStringLiteral("The Show");
    return p;
}

// Holds no address of its own audio; playRecording takes that as a separate argument, which lets a
// test pair one recording with another's file.
Recording recording(const QString &id)
{
    Recording r;
    r.id = id;
    r.stationName = QStringLiteral("Loopback FM");
    r.trackTitle = QStringLiteral("Take ") + id;
    return r;
}

// Collects the JSON bodies sent to one path, in the order the server lists them. Requests with
// another method are left out, so the size counts writes and not reads of the same path. A body
// that isn't valid JSON still adds an empty object and is counted.
QList<QJsonObject> puts(const StandinServer &server, const QByteArray &path)
{
    QList<QJsonObject> out;
    for (const RecordedRequest &r : server.requestsTo(path))
        if (r.method == "PUT")
            out << QJsonDocument::fromJson(r.body).object();
    return out;
}

} // namespace

// Qt Test creates one object for the whole run, so the servers and audio files below are shared by
// the tests, while each test builds a Harness of its own. init() clears the requests and scripts
// left on the shared server in between.
class TestOnDemandPlayback : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    // Empty until initTestCase() has started the server and installed the routes;
    // resumesAtTheSavedPosition() dereferences it without a check, so that order has to stay.
    std::optional<StandinMedia> media;
    // Holds the generated audio and deletes it when the test object goes, so it must outlive each
    // player that has one of the files open.
    QTemporaryDir dir;
    QString longFile;  // 90 s
    QString shortFile; // 2 s

    // Generates a sine tone of the given length by running ffmpeg and blocking until it ends. The
    // file extension picks the container and the codec argument the encoding, so both must fit
    // together. Returns false if ffmpeg can't be started, takes longer than 20 s or exits with an
    // error.
    static bool makeTone(const QString &path, int seconds, const QString &codec = QStringLiteral("libmp3lame"))
    {
        QProcess ffmpeg;
        // With -nostdin ffmpeg doesn't wait for or swallow console input. The faststart flag
        // matters for the m4a file: it moves the index to the front, so a player can begin before
        // it has received the rest.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=220:duration=%1").arg(seconds),
                      QStringLiteral("-c:a"), codec, QStringLiteral("-movflags"), QStringLiteral("+faststart"), path});
        return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
    }

private Q_SLOTS:
    // Runs once, before the first test. A failed check here makes Qt Test skip the tests, so a
    // missing ffmpeg or Icecast shows up as one failure with its reason.
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installRelayRoutes(server);
        media = installMediaRoutes(server);
        longFile = dir.filePath(QStringLiteral("long.mp3"));
        shortFile = dir.filePath(QStringLiteral("short.mp3"));
        QVERIFY(makeTone(longFile, 90));
        QVERIFY(makeTone(shortFile, 2));
        const QString m4a = dir.filePath(QStringLiteral("episode.m4a"));
        QVERIFY(makeTone(m4a, 20, QStringLiteral("aac")));
        QFile file(m4a);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        // The handler outlives this function, so it captures the bytes by value; QByteArray shares
        // its data, which keeps the copy cheap.
        server.route("GET", "/media/episode.m4a", [body](const RecordedRequest &) {
            return StandinResponse::text(body, 200, "audio/mp4");
        });
    }
    // Runs before each test and again before each data row. Request counts therefore start from
    // zero, and a slow answer scripted by one test can't delay the next. Positions stored through
    // media are not touched here.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // A window closed while a stop is on its way: the stop's now-playing report, waiting behind the
    // "playing" one still being sent, ends with the player, touching nothing the player was given.
    void aReportWaitingForItsTurnEndsWithThePlayer()
    {
        // Optional, so that reset() can destroy the player in the middle of the test while the
        // server lives on and keeps recording.
        std::optional<Harness> h;
        h.emplace(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h->signIn();
        StandinResponse slow = StandinResponse::empty(204);
        // Long enough that the "playing" report is still unanswered when the stop comes, which
        // forces the stop's report to wait behind it.
        slow.delay = std::chrono::milliseconds(1500);
        server.script("PUT", "/api/podcasts/now-playing", slow, -1);
        h->episodeFiles[QStringLiteral("e1")] = longFile;
        h->audio->playEpisode(episode(QStringLiteral("e1"), QStringLiteral("http://127.0.0.1:9/e1.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h->state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_COMPARE(puts(server, "/api/podcasts/now-playing").size(), 1);
        // Detached and not awaited: awaiting would let the stop finish, and the test needs the
        // player destroyed while it is under way.
        detach(h->audio->stop(), QStringLiteral("stopping"));
        // Gives the stop time to reach its report, yet stays far below the 1500 ms of the delayed
        // answer.
        QTest::qWait(100);
        h.reset();
        // Outlasts the 1500 ms delay by a second. A report that was released by the late answer,
        // and not dropped with the player, would reach the server in this time and raise the count
        // to 2.
        QTest::qWait(2500);
        QCOMPARE(puts(server, "/api/podcasts/now-playing").size(), 1);
    }
    void resumesAtTheSavedPosition_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<double>("startsAt");
        // The fraction is cut off, not rounded: 42.7 is expected to start at 42, and 0.6 in the
        // next row at 0.
        QTest::newRow("42.7 s") << QByteArray("{\"position_seconds\":42.7,\"completed\":false}") << 42.0;
        QTest::newRow("under a second") << QByteArray("{\"position_seconds\":0.6,\"completed\":false}") << 0.0;
        // The position is valid and inside the 90 s file, so a start at 0 can only come from the
        // completed flag.
        QTest::newRow("completed") << QByteArray("{\"position_seconds\":80,\"completed\":true}") << 0.0;
        QTest::newRow("broken answer") << QByteArray("{\"position_seconds\":\"x\"}") << 0.0;
    }
    // Runs once per row above: stores the saved answer on the server, starts the episode from its
    // local file and compares the first reported position with the expected start.
    void resumesAtTheSavedPosition()
    {
        QFETCH(QByteArray, saved);
        QFETCH(double, startsAt);
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        // Set before anything is loaded, so the checks below show that a speed chosen while idle
        // carries over to the state and to the player itself.
        await(h.audio->setSpeed(1.5));
        media->setPosition(QStringLiteral("e1"), QJsonDocument::fromJson(saved).object());
        // A finished download plays from its file, not from the (unreachable) audio URL.
        h.episodeFiles[QStringLiteral("e1")] = longFile;
        h.audio->playEpisode(episode(QStringLiteral("e1"), QStringLiteral("http://127.0.0.1:9/e1.mp3")), show());
        // Checked right after the call returns, with no events processed in between: the loading
        // state must be set synchronously.
        QCOMPARE(h.state().status, PlayStatus::loading);
        QCOMPARE(h.state().speed, 1.5);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // The position stays empty until the player reports one, hence the wait. The window is
        // three seconds wide: for 42 it accepts 42 to 44. The lower bound catches a start from
        // zero, and the upper one catches the completed row resuming at 80.
        QTRY_VERIFY(h.state().position.has_value() && h.state().position->count() >= startsAt);
        QVERIFY2(h.state().position->count() >= startsAt && h.state().position->count() < startsAt + 3,
                 qPrintable(QString::number(h.state().position->count())));
        QCOMPARE(h.audio->player().speed(), 1.5);

        // The record says what plays and where.
        QTRY_VERIFY(!puts(server, "/api/podcasts/now-playing").isEmpty());
        const QJsonObject item = puts(server, "/api/podcasts/now-playing").last().value(u"item").toObject();
        QCOMPARE(item.value(u"type").toString(), QStringLiteral("podcast"));
        await(h.audio->stop());
    }

    void streamsFromTheAudioUrlWithoutADownload()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        await(h.audio->setSpeed(2.0));
        h.audio->playEpisode(episode(QStringLiteral("m4a"), server.baseUrl() + QStringLiteral("/media/episode.m4a")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // At double speed the position runs ahead of the clock.
        QTRY_VERIFY(h.state().position.has_value());
        // Three seconds of audio take at most two at double speed (positions come by the second), and
        // three at normal speed.
        const double from = h.state().position->count();
        // Remembers how many states were published so far, so that only those added during the
        // wait count. Three seconds of audio should add about three; the check allows four.
        const qsizetype before = h.states.size();
        QTRY_VERIFY_WITH_TIMEOUT(h.state().position->count() - from >= 3.0, 2500);
        // One published state per second of audio, not one per report of the player.
        QVERIFY2(h.states.size() - before <= 4, qPrintable(QString::number(h.states.size() - before)));
        // One request for the whole playback: changing speed or reading on must not fetch the file
        // again.
        QCOMPARE(server.requestsTo("/media/episode.m4a").size(), 1);
        await(h.audio->stop());
    }

    // Saved every 15 s, on pause and on stop (before the now-playing record), in whole seconds.
    void savesThePosition()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.episodeFiles[QStringLiteral("e2")] = longFile;
        h.audio->playEpisode(episode(QStringLiteral("e2"), QStringLiteral("http://127.0.0.1:9/e2.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // A loaded machine may report playing well before the first second has played.
        QTRY_VERIFY_WITH_TIMEOUT(h.state().position.has_value() && h.state().position->count() >= 1, PlayTimeoutMs);
        const QByteArray path = "/api/podcasts/episodes/e2/position";
        // Real seconds have passed by now, but the save follows the manual clock, which hasn't
        // moved yet.
        QCOMPARE(puts(server, path).size(), 0);
        h.manual().advance(15'000);
        QTRY_COMPARE(puts(server, path).size(), 1);
        const QJsonObject saved = puts(server, path).first();
        QCOMPARE(saved.value(u"completed"), QJsonValue(false));
        QVERIFY(saved.value(u"position_seconds").toDouble() >= 1);
        // Comparing the value with its own floor proves it is whole without knowing which second
        // was reached.
        QCOMPARE(saved.value(u"position_seconds").toDouble(), std::floor(saved.value(u"position_seconds").toDouble()));
        QCOMPARE(saved.value(u"duration_seconds").toInt(), 90);

        await(h.audio->pause());
        QTRY_COMPARE(puts(server, path).size(), 2);
        // Drops the two saves so far, so that the counts below belong to the stop.
        server.clearRequests();
        await(h.audio->stop());
        // The pause's own now-playing record may still arrive after the clear; the stop saves the
        // position, then sends its record.
        const auto requests = server.requests();
        // Two are needed at least, the position and the record; a late record from the pause makes
        // it three. Only the last one's path is therefore compared.
        QVERIFY(requests.size() >= 2);
        QCOMPARE(requests.last().path, QByteArray("/api/podcasts/now-playing"));
        QCOMPARE(puts(server, path).size(), 1);
        // Covers four periods of 15 s, so a timer that survived the stop would show up clearly.
        h.manual().advance(60'000);
        // The manual clock doesn't drive the network. This real wait lets an unwanted request
        // arrive before the count is taken.
        QTest::qWait(200);
        QCOMPARE(puts(server, path).size(), 1); // the save ended with the stop
    }

    // An episode playing on across a change of account is the first account's: none of its positions
    // reaches the next one, until that account starts an episode of its own.
    void anotherAccountGetsNoPositionOfTheEpisodePlayingOn()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.episodeFiles[QStringLiteral("e7")] = longFile;
        h.audio->playEpisode(episode(QStringLiteral("e7"), QStringLiteral("http://127.0.0.1:9/e7.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        const QByteArray path = "/api/podcasts/episodes/e7/position";
        h.manual().advance(15'000);
        QTRY_COMPARE(puts(server, path).size(), 1);

        // The new token is in place before the holder is told, so nothing it does in response can
        // still pick up the old one.
        h.token = QStringLiteral("access-token-of-bob");
        h.audio->onAccountChanged();
        QCOMPARE(h.state().status, PlayStatus::playing); // it plays on
        // Goes through the moments that normally save: a 15 s period, a pause and a stop. The
        // resume puts the episode back into play, so the stop acts on a playing one.
        h.manual().advance(15'000);
        await(h.audio->pause());
        await(h.audio->resume());
        await(h.audio->stop());
        QTest::qWait(200);
        // Still the single save made before the change of account.
        QCOMPARE(puts(server, path).size(), 1);

        h.episodeFiles[QStringLiteral("e8")] = longFile;
        h.audio->playEpisode(episode(QStringLiteral("e8"), QStringLiteral("http://127.0.0.1:9/e8.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // The clock hasn't moved since e8 started, so the one save expected below comes from the
        // pause and shows that saving works again for the new account.
        await(h.audio->pause());
        QTRY_COMPARE(puts(server, "/api/podcasts/episodes/e8/position").size(), 1);
        await(h.audio->stop());
    }

    // A stop's last save can be slow; an episode started meanwhile keeps its own saves every 15 s.
    void aStopDoesNotEndTheSavesOfTheNextEpisode()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.episodeFiles[QStringLiteral("e5")] = longFile;
        h.episodeFiles[QStringLiteral("e6")] = longFile;
        h.audio->playEpisode(episode(QStringLiteral("e5"), QStringLiteral("http://127.0.0.1:9/e5.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        StandinResponse slowSave = StandinResponse::json("{}");
        slowSave.delay = std::chrono::milliseconds(4000);
        // Only the path of e5 is slowed; the saves of e6 are answered normally.
        server.script("PUT", "/api/podcasts/episodes/e5/position", slowSave);
        h.audio->stopPlayback();
        // The stop must have sent its save before e6 starts, otherwise the two wouldn't overlap.
        QTRY_COMPARE(server.requestsTo("/api/podcasts/episodes/e5/position").size(), 1);
        h.audio->playEpisode(episode(QStringLiteral("e6"), QStringLiteral("http://127.0.0.1:9/e6.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // Longer than the 4000 ms delay, so the rest of the stop runs while e6 is already playing.
        // If it ended the current timer or cleared the current episode, the checks below would
        // fail.
        QTest::qWait(4500); // the stop's save has been answered
        const QByteArray next = "/api/podcasts/episodes/e6/position";
        h.manual().advance(15'000);
        QTRY_COMPARE(puts(server, next).size(), 1);
        // A second period shows that the timer keeps repeating and wasn't on its last tick.
        h.manual().advance(15'000);
        QTRY_COMPARE(puts(server, next).size(), 2);
        QCOMPARE(h.state().episode->episodeId, QStringLiteral("e6"));
        await(h.audio->stop());
    }

    void theEndOfAnEpisode_data()
    {
        QTest::addColumn<bool>("sleepAtEnd");
        QTest::newRow("ends paused, saved as completed") << false;
        QTest::newRow("end-of-episode sleep stops") << true;
    }
    // Lets the 2 s file run out by itself and checks what follows. In both rows a completed save
    // is required; they differ in the final status and in whether the episode stays in the state.
    void theEndOfAnEpisode()
    {
        QFETCH(bool, sleepAtEnd);
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        h.episodeFiles[QStringLiteral("e3")] = shortFile;
        h.audio->playEpisode(episode(QStringLiteral("e3"), QStringLiteral("http://127.0.0.1:9/e3.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        if (sleepAtEnd)
            h.audio->setSleepAtEndOfEpisode();
        const PlayStatus end = sleepAtEnd ? PlayStatus::stopped : PlayStatus::paused;
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, end, PlayTimeoutMs);
        QTRY_VERIFY(!puts(server, "/api/podcasts/episodes/e3/position").isEmpty());
        const auto saves = puts(server, "/api/podcasts/episodes/e3/position");
        bool completed = false;
        // Other saves may come before the completed one, so one match among them is enough.
        for (const auto &s : saves)
            completed |= s.value(u"completed") == QJsonValue(true);
        QVERIFY(completed);
        // A paused end keeps the episode in the state, while the sleep's stop clears it.
        QCOMPARE(h.state().episode.has_value(), !sleepAtEnd);
    }

    // No local file is registered for this id, so the holder has to use the address, and that
    // fails to load. It must end stopped, without an episode and with a notice that names the
    // title.
    void aFailedEpisodeStartSaysSo()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.audio->playEpisode(episode(QStringLiteral("gone"), server.baseUrl() + QStringLiteral("/nothing.mp3")), show());
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::stopped, PlayTimeoutMs);
        QVERIFY(!h.state().episode);
        QCOMPARE(h.state().errorNotice.value_or(QString()),
                 QStringLiteral("Couldn't play \"Episode gone\" — the episode may be unavailable."));
    }

    void recordingsPlayFromTheServerOrTheirCopy()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        // Without a signed-in account there is no address, because the server's one carries the
        // session token, as checked below.
        QVERIFY(!h.audio->recordingAudioUrl(recording(QStringLiteral("r1"))));
        h.signIn();
        const auto url = h.audio->recordingAudioUrl(recording(QStringLiteral("r1")));
        QVERIFY(url);
        QVERIFY(url->contains(QStringLiteral("session=access-token-1")));
        h.audio->playRecording(recording(QStringLiteral("r1")), *url);
        QCOMPARE(h.state().recordingUrl, url);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // Nothing here calls pause, so this status can only come from the audio reaching its end.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::paused, PlayTimeoutMs); // ends paused
        QVERIFY(puts(server, "/api/podcasts/now-playing").isEmpty()); // recordings write no record

        // A finished copy wins; a file that is not this recording's copy never plays.
        h.recordingFiles[QStringLiteral("r2")] = shortFile;
        const auto local = h.audio->recordingAudioUrl(recording(QStringLiteral("r2")));
        QCOMPARE(local, QUrl::fromLocalFile(shortFile).toString());
        // The file exists and is playable but belongs to r2, so asking for it as r3 must be
        // refused. The same file is accepted below when r2 asks for it.
        h.audio->playRecording(recording(QStringLiteral("r3")), QUrl::fromLocalFile(shortFile).toString());
        // The holder was paused on r1 until now, so this status can't be left over from before.
        QTRY_COMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(!h.state().recording);
        h.audio->playRecording(recording(QStringLiteral("r2")), *local);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        await(h.audio->stop());
    }

    void skipListsWrap()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        const QString live = icecast.mountUrl(QStringLiteral("/live")).toString();
        // Both stations use the same mount, so only the uuid tells which one was chosen.
        const QList<RadioStation> stations{station(QStringLiteral("a"), QStringLiteral("A"), live),
                                           station(QStringLiteral("b"), QStringLiteral("B"), live)};
        // Starts on index 1, the last of two. Next has to wrap to index 0, and previous from there
        // back to index 1.
        await(h.audio->play(stations[1], stations));
        QVERIFY(h.audio->canSkip());
        await(h.audio->skipToNext()); // from the last to the first
        QCOMPARE(h.state().station->stationUuid, QStringLiteral("a"));
        await(h.audio->skipToPrevious());
        QCOMPARE(h.state().station->stationUuid, QStringLiteral("b"));

        // Episodes are listed newest first: "next" walks towards the start and wraps to the end.
        h.episodeFiles[QStringLiteral("x")] = longFile;
        h.episodeFiles[QStringLiteral("y")] = longFile;
        h.episodeFiles[QStringLiteral("z")] = longFile;
        const QList<PodcastEpisode> episodes{episode(QStringLiteral("x"), {}), episode(QStringLiteral("y"), {}),
                                             episode(QStringLiteral("z"), {})};
        await(h.audio->playEpisode(episodes[0], show(), episodes));
        // From x at index 0 the step towards the start leaves the list and wraps to z at index 2;
        // the second skip goes on to y at index 1.
        await(h.audio->skipToNext());
        QCOMPARE(h.state().episode->episodeId, QStringLiteral("z"));
        await(h.audio->skipToNext());
        QCOMPARE(h.state().episode->episodeId, QStringLiteral("y"));

        // A list that does not hold the item is not kept.
        await(h.audio->play(stations[0], QList<RadioStation>{stations[1]}));
        QVERIFY(!h.audio->canSkip());
        // With no list kept, a skip must be harmless and leave the current station in place.
        await(h.audio->skipToNext());
        QCOMPARE(h.state().station->stationUuid, QStringLiteral("a"));
        await(h.audio->stop());
    }

    void startsFromAnotherDevicesRecord()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        const QString live = icecast.mountUrl(QStringLiteral("/live")).toString();
        // Builds a record that differs only in its type, so the type alone decides the outcome
        // below. Passing both values to one arg() call replaces them in a single pass, so a
        // percent sign in the address isn't taken for a placeholder.
        const auto record = [&](const QString &type) {
            return QJsonDocument::fromJson(QStringLiteral("{\"item\":{\"type\":\"%1\",\"station\":{\"stationuuid\":\"far\","
                                                          "\"name\":\"Far FM\",\"url\":\"%2\"}}}")
                                               .arg(type, live)
                                               .toUtf8())
                .object();
        };
        // The station inside is playable, yet a type other than radio must not start it.
        await(h.audio->playFromNowPlaying(record(QStringLiteral("episode"))));
        QVERIFY(!h.state().isActive());
        await(h.audio->playFromNowPlaying(record(QStringLiteral("radio"))));
        QCOMPARE(h.state().station->name, QStringLiteral("Far FM"));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        await(h.audio->stop());
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop the waits depend on but
// needs no display.
QTEST_GUILESS_MAIN(TestOnDemandPlayback)
#include "tst_on_demand_playback.moc"
