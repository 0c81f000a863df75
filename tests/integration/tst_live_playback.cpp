// Live stations end to end: the playback holder over the real libmpv (null output), streams from a real
// Icecast, the product's server played by the stand-in. Long timers run on a manual clock unless a test
// needs the real one.
#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "StandinServer.h"
#include "TestAwait.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "providers/playback/AudioNotifier.h"
#include "services/PodcastApi.h"
#include "services/ProxyApi.h"
#include "services/RadioApi.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;


class TestLivePlayback : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    // Routes stay registered for the whole run, whereas recorded requests and scripted answers are
    // wiped before each test.
    StandinServer server;
    // Holds the generated audio files; the directory is removed when the test object is destroyed.
    QTemporaryDir dir;
    QByteArray shortMp3;

    // Turns a path on the Icecast server into the full address a station record carries. It also
    // serves for paths that are not mounts themselves, such as /live.m3u.
    QString mount(const QString &path) const { return icecast.mountUrl(path).toString(); }

private Q_SLOTS:
    // Starts the two servers and registers the routes that tests share. QtTest runs no test
    // function if this fails, so a missing tool shows up here and not as a row of playback
    // time-outs. It also runs before the _data functions, which is why those can build addresses
    // from the running servers.
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(IcecastFixture::Latin1Mount.toString()), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        // Gives every API call an empty answer, so that a click report or relay request is
        // recorded without a route of its own. Tests assert on the recorded requests.
        server.route("*", "/api/*", [](const RecordedRequest &) { return StandinResponse::empty(204); });

        // A stream that ends after a second, as a station does when its source goes away.
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("short.mp3"));
        QProcess ffmpeg;
        // Encodes one second of a generated sine tone as MP3, so no audio file has to be kept with
        // the tests. With -nostdin ffmpeg does not read the terminal the tests run in.
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("sine=frequency=330:duration=1"), QStringLiteral("-c:a"),
                                               QStringLiteral("libmp3lame"), path});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        shortMp3 = file.readAll();
        // The handler keeps its own copy and so does not depend on this object; QByteArray shares
        // its data, so the copy costs next to nothing.
        const QByteArray body = shortMp3;
        server.route("GET", "/stream/short.mp3", [body](const RecordedRequest &) {
            return StandinResponse::text(body, 200, "audio/mpeg");
        });

        // Station addresses that are playlists, as many stations publish them.
        const QByteArray live = mount(QStringLiteral("/live")).toUtf8();
        const QByteArray pls =
            "[playlist]\nFile1=" + live + "\nTitle1=Loopback FM\nLength1=-1\nNumberOfEntries=1\nVersion=2\n";
        server.route("GET", "/stream/live.pls", [pls](const RecordedRequest &) {
            return StandinResponse::text(pls, 200, "audio/x-scpls");
        });
        // The playlist itself loads with status 200; only its entry, on a loopback port where no
        // server is expected, fails.
        server.route("GET", "/stream/dead.m3u", [](const RecordedRequest &) {
            return StandinResponse::text("#EXTM3U\nhttp://127.0.0.1:1/stream\n", 200, "audio/x-mpegurl");
        });
    }
    // Runs before each test function and each data row. The exact request counts below depend on
    // it, as several tests reuse the same station ids. It also removes a scripted 404 left behind
    // by a test that failed halfway.
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // Follows one play from start to stop: loading, playing, title changes, the click report, then
    // a state with neither station nor notice.
    void signedOutPlaysTheStationsOwnStreamWithItsTitles()
    {
        Harness h(server, std::make_shared<ManualClock>());
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Night Drive - Loopback Sessions")));
        auto s = station(QStringLiteral("st-1"), QStringLiteral("Loopback FM"), mount(QStringLiteral("/live")));
        // The working address goes into urlResolved and a dead one into url, so the station can
        // only play if the start prefers the resolved address.
        s.urlResolved = s.url;
        s.url = QStringLiteral("http://127.0.0.1:1/unused");
        h.audio->playStation(s);
        // Nothing has run the event loop since playStation, so this holds only if the loading
        // state and its station are published within the call itself.
        QCOMPARE(h.state().status, PlayStatus::loading);
        QCOMPARE(h.state().station->stationUuid, QStringLiteral("st-1"));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // The title travels inside the stream and is not tied to the change to playing, so it is
        // awaited separately. With value_or a missing title compares as an empty string and the
        // poll goes on.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()),
                                  QStringLiteral("Night Drive - Loopback Sessions"), 5000);
        QVERIFY(!h.state().liveSeekable);

        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Second Song - Déjà Vu")));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Second Song - Déjà Vu"), 5000);
        // Junk titles never replace a real one.
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("AWBreak 12")));
        // Gives the junk title time to travel through Icecast and the player; comparing at once
        // would pass even if it were about to replace the real one.
        QTest::qWait(1500);
        QCOMPARE(h.state().streamTitle.value_or(QString()), QStringLiteral("Second Song - Déjà Vu"));

        // Signed out: the relay is never asked, the play is counted once.
        QVERIFY(server.requestsTo("/api/radio/hls/start").isEmpty());
        // The click is a separate HTTP request and may arrive after playback has begun, hence the
        // polling.
        QTRY_COMPARE(server.requestsTo("/api/radio/station/st-1/click").size(), 1);
        QVERIFY(server.requestsTo("/api/podcasts/now-playing").isEmpty());

        // stop() finishes asynchronously; await runs until it is done, so the compares below see
        // the final state and need no polling.
        await(h.audio->stop());
        QCOMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(!h.state().station);
        QVERIFY(!h.state().errorNotice);
    }

    // Every published state reaches every view: a plain stream, whose position no view shows, publishes
    // none while it plays.
    void aPlainStreamPublishesNoPositions()
    {
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("st-1"), QStringLiteral("Loopback FM"), mount(QStringLiteral("/live"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // Lets the states that belong to the start settle first, so that they are not counted
        // below.
        QTest::qWait(300);
        const qsizetype before = h.states.size();
        QTest::qWait(2000);
        // With 5 states before the wait, 6 after it passes and 7 fails. Positions published even
        // once a second would exceed the limit within these 2 s.
        QVERIFY2(h.states.size() - before <= 1, qPrintable(QString::number(h.states.size() - before))); // a title at most
        QVERIFY(!h.state().position);
        QCOMPARE(h.state().status, PlayStatus::playing);
        await(h.audio->stop());
    }

    // mpv reads a playlist address, ends that item with a redirect and plays its entry: the station
    // plays, and the playlist's own end is no failed start.
    void aPlaylistStationPlaysItsEntry_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("icecast m3u") << mount(QStringLiteral("/live.m3u")); // served by Icecast itself
        QTest::newRow("pls") << server.baseUrl() + QStringLiteral("/stream/live.pls");
    }
    void aPlaylistStationPlaysItsEntry()
    {
        // The checks go over the whole run because the fault looked for is short: a stop or notice
        // between the playlist's end and its entry's start would be gone before a poll of the
        // latest state saw it.
        QFETCH(QString, url);
        Harness h(server, std::make_shared<ManualClock>());
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Playlist Entry - Loopback")));
        h.audio->playStation(station(QStringLiteral("pl"), QStringLiteral("Playlist FM"), url));
        // Playing, or the failed start that came instead, reported at once.
        QTRY_VERIFY_WITH_TIMEOUT(h.state().status == PlayStatus::playing || h.state().errorNotice,
                                 PlayTimeoutMs);
        // Passes the notice as the failure message, so a failed start shows its reason in the test
        // log.
        QVERIFY2(!h.state().errorNotice, qPrintable(h.state().errorNotice.value_or(QString())));
        QCOMPARE(h.state().status, PlayStatus::playing);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()),
                                  QStringLiteral("Playlist Entry - Loopback"), 5000);
        QTest::qWait(1000);
        QCOMPARE(h.state().status, PlayStatus::playing);
        // Goes through each state published so far, not just the latest. as_const keeps the range
        // loop from detaching the container.
        for (const auto &state : std::as_const(h.states)) {
            QVERIFY(!state.errorNotice);
            QVERIFY(state.status != PlayStatus::stopped);
        }
        // Two addresses were opened, the playlist and its entry, yet the station counts as played
        // once.
        QTRY_COMPARE(server.requestsTo("/api/radio/station/pl/click").size(), 1);
        await(h.audio->stop());
        QCOMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(!h.state().errorNotice);
    }

    // The accented letters make the check: é is the single byte E9 in Windows-1252 but two bytes
    // in UTF-8, so a wrong decoding yields another string and the compare never matches.
    void latin1TitlesReadAsWindows1252()
    {
        Harness h(server, std::make_shared<ManualClock>());
        QVERIFY(icecast.setTitle(IcecastFixture::Latin1Mount.toString(), QStringLiteral("Café Müller - Señor")));
        h.audio->playStation(station(QStringLiteral("st-2"), QStringLiteral("Latin"), mount(IcecastFixture::Latin1Mount.toString())));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Café Müller - Señor"),
                                  PlayTimeoutMs);
    }

    // Both mounts carry the same title, so B's first title cannot be told from a leftover of A's.
    // The holder is expected to show none until a different one arrives: A shows "Shared - Title",
    // B plays without a title, then "Fresh - Title" appears.
    void thePreviousStationsTitleIsNotShownForTheNext()
    {
        Harness h(server, std::make_shared<ManualClock>());
        const QString latin1 = IcecastFixture::Latin1Mount.toString();
        QVERIFY(icecast.setTitle(QStringLiteral("/live"), QStringLiteral("Shared - Title")));
        QVERIFY(icecast.setTitle(latin1, QStringLiteral("Shared - Title")));
        h.audio->playStation(station(QStringLiteral("A"), QStringLiteral("Station A"), mount(QStringLiteral("/live"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Shared - Title"), PlayTimeoutMs);
        h.audio->playStation(station(QStringLiteral("B"), QStringLiteral("Station B"), mount(latin1)));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // Long enough for B's own "Shared - Title" to arrive, so the empty title below means it
        // was held back and not merely late.
        QTest::qWait(1500);
        QVERIFY(!h.state().streamTitle);
        QVERIFY(icecast.setTitle(latin1, QStringLiteral("Fresh - Title")));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Fresh - Title"), 5000);
    }

    // Starts two stations in a row and checks that nothing of the first one shows once the second
    // has been asked for.
    void aNewerStartWins()
    {
        Harness h(server, std::make_shared<ManualClock>());
        const auto a = station(QStringLiteral("A"), QStringLiteral("Station A"), mount(IcecastFixture::Latin1Mount.toString()));
        const auto b = station(QStringLiteral("B"), QStringLiteral("Station B"), mount(QStringLiteral("/live")));
        h.audio->playStation(a);
        // The event loop does not run between the two calls, so A is still opening when B replaces
        // it.
        h.audio->playStation(b);
        // playStation publishes its loading state before it returns, so the last entry is B's
        // first. If the list holds 3 states now, index 2 and everything after it must belong to B.
        const qsizetype firstOfB = h.states.size() - 1;
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // Leaves time for late events of A's abandoned start, which could otherwise bring back its
        // station or a notice.
        QTest::qWait(1000);
        for (qsizetype i = firstOfB; i < h.states.size(); ++i) {
            QCOMPARE(h.states[i].station->stationUuid, QStringLiteral("B"));
            QVERIFY(!h.states[i].errorNotice);
        }
        QCOMPARE(h.state().status, PlayStatus::playing);
        // A never finished its start: only B's play is counted.
        QTRY_COMPARE(server.requestsTo("/api/radio/station/B/click").size(), 1);
        // Checked after B's click has arrived, by which time a click for A would have had its
        // chance too.
        QCOMPARE(server.requestsTo("/api/radio/station/A/click").size(), 0);
    }

    // A pause while the stream opens holds: before the player has the stream, and in the moment between
    // the stream's arrival and the start taking it up.
    void aPauseWhileTheStreamOpensHolds_data()
    {
        QTest::addColumn<bool>("onArrival");
        QTest::newRow("while loading") << false;
        QTest::newRow("as the stream arrives") << true;
    }
    void aPauseWhileTheStreamOpensHolds()
    {
        QFETCH(bool, onArrival);
        Harness h(server, std::make_shared<ManualClock>());
        // The engine is watched directly because its signal marks the arrival of the stream more
        // exactly than any published state.
        AudioEngine *engine = &h.audio->player();
        QMetaObject::Connection onLoaded;
        if (onArrival)
            onLoaded = connect(engine, &AudioEngine::fileLoaded, this, [&] {
                // One shot: if the handler stayed connected, a later fileLoaded would pause again.
                // The captured references remain valid, since the signal can only arrive while
                // this function runs the event loop.
                disconnect(onLoaded);
                h.audio->pausePlayback();
            });
        h.audio->playStation(station(QStringLiteral("st-4"), QStringLiteral("Four"), mount(QStringLiteral("/live"))));
        if (!onArrival)
            h.audio->pausePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::paused, PlayTimeoutMs);
        // A start that ignored the pause would carry on to playing within this second.
        QTest::qWait(1000);
        QCOMPARE(h.state().status, PlayStatus::paused);
        // The published status could say paused while audio still runs, so the engine's own state
        // is checked as well.
        QCOMPARE(engine->state(), AudioEngine::State::Paused);
        h.audio->resumePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        await(h.audio->stop());
    }

    // Stops a start that is still waiting for a new token. The refresh completes, but the start
    // must not go on to the relay or publish its station again.
    void stopWhileTheTokenIsRefreshedLeavesNoTrace()
    {
        Harness h(server, std::make_shared<ManualClock>());
        h.signIn(30); // under a minute left: the start refreshes first
        h.audio->playStation(station(QStringLiteral("st-3"), QStringLiteral("Three"), mount(QStringLiteral("/live"))));
        await(h.audio->stop());
        // Gives the abandoned start time to do whatever it still might after the refresh has come
        // back.
        QTest::qWait(300);
        // Shows that the start really reached the refresh, without which the checks below would
        // prove nothing about interrupting it.
        QCOMPARE(h.refreshes, 1);
        QCOMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(!h.state().station);
        QVERIFY(!h.state().errorNotice);
        QVERIFY(server.requestsTo("/api/radio/hls/start").isEmpty());
    }

    void failedStartsTellWhy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notice");
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:1/stream")
                                 << QStringLiteral("Couldn't play \"Bad\" — the stream may be offline or unsupported.");
        QTest::newRow("not found") << QStringLiteral("%1/stream/missing").arg(server.baseUrl())
                                   << QStringLiteral("Couldn't play \"Bad\" — the stream may be offline or unsupported.");
        // A playlist whose only entry is refused fails as that stream would.
        QTest::newRow("playlist of a refused stream")
            << QStringLiteral("%1/stream/dead.m3u").arg(server.baseUrl())
            << QStringLiteral("Couldn't play \"Bad\" — the stream may be offline or unsupported.");
        // Only web streams reach the player, whatever a station record says.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd")
                              << QStringLiteral("Couldn't play \"Bad\" — the stream may be offline or unsupported.");
        // mpv can open this address as a generated tone, so if the scheme got through, the station
        // would play and the wait for stopped would time out.
        QTest::newRow("mpv scheme") << QStringLiteral("lavfi://sine")
                                    << QStringLiteral("Couldn't play \"Bad\" — the stream may be offline or unsupported.");
    }
    void failedStartsTellWhy()
    {
        QFETCH(QString, url);
        QFETCH(QString, notice);
        // An explicit 404, so that this row fails on a real HTTP answer, unlike the refused row,
        // which gets no connection.
        server.route("GET", "/stream/missing", [](const RecordedRequest &) { return StandinResponse::empty(404); });
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("bad"), QStringLiteral("Bad"), url));
        // playStation has already moved the state to loading, so stopped here is the outcome of
        // the start and not the state before it.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::stopped, PlayTimeoutMs);
        QCOMPARE(h.state().errorNotice.value_or(QString()), notice);
        QVERIFY(h.state().station); // the station stays loaded
        // No stream opened, so no play is reported.
        QCOMPARE(server.requestsTo("/api/radio/station/bad/click").size(), 0);
    }

    // A computer that cannot open any audio output (here: the sound server is not there) says so at
    // once; the station is not blamed and not replayed.
    void noAudioOutputSaysSoAtOnce()
    {
        // Must be set before the Harness creates the player, because the PulseAudio client library
        // takes the server address from the environment.
        qputenv("PULSE_SERVER", "unix:/nonexistent/wavorly-no-sound-server");
        // Clears the variable even when a failed check returns early. The guard is declared before
        // the Harness, so the player is destroyed first and never sees the change.
        auto restore = qScopeGuard([] { qunsetenv("PULSE_SERVER"); });
        Harness h(server, std::make_shared<ManualClock>(), {}, nullptr, QStringLiteral("pulse"));
        h.audio->playStation(station(QStringLiteral("st-1"), QStringLiteral("Loopback FM"), mount(QStringLiteral("/live"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::stopped, 10000);
        // Only the beginning is compared, which leaves room for details after the fixed words.
        QVERIFY(h.state().errorNotice.value_or(QString()).startsWith(AudioEngine::kNoAudioOutput));
        QVERIFY(h.state().station); // still there for another try
        const auto clicks = server.requestsTo("/api/radio/station/st-1/click").size(); // one per start that opened
        // The back-off waits add up to 2 + 3 + 5 + 8 + 13 + 21 = 52 s, so after 120 s any
        // scheduled replay would have come due.
        h.manual().advance(120'000); // longer than the whole back-off
        QTest::qWait(300);
        QCOMPARE(h.state().status, PlayStatus::stopped);
        QCOMPARE(server.requestsTo("/api/radio/station/st-1/click").size(), clicks); // no replay
        // Play again fails again at once, with the same words.
        h.audio->playStation(station(QStringLiteral("st-1"), QStringLiteral("Loopback FM"), mount(QStringLiteral("/live"))));
        // The state is still stopped from the first try, so loading is awaited first; otherwise
        // the next check could pass on the old result.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::loading, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::stopped, 10000);
        QVERIFY(h.state().errorNotice.value_or(QString()).startsWith(AudioEngine::kNoAudioOutput));
    }

    // Connects to a server that accepts and then says nothing, so that only the limit on the
    // manual clock can end the start.
    void aStreamThatNeverAnswersHitsTheOpenLimit()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, [&] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            // Keeping the sockets open matters: a closed one would be a failed start, not a silent
            // one.
            while (auto *socket = silent.nextPendingConnection())
                held << socket; // accepted, read, never answered
        });
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("slow"), QStringLiteral("Slow FM"),
                                     QStringLiteral("http://127.0.0.1:%1/live").arg(silent.serverPort())));
        // The clock may move only once the player has connected, so that the limit runs out on an
        // open that is really under way.
        QTRY_VERIFY(!held.isEmpty());
        QTest::qWait(200);
        QCOMPARE(h.state().status, PlayStatus::loading);
        // The limit is 15 s: after 14 s the start is still loading, and the one further second
        // below ends it.
        h.manual().advance(14'000);
        QTest::qWait(100);
        QCOMPARE(h.state().status, PlayStatus::loading);
        h.manual().advance(1'000);
        QTRY_COMPARE(h.state().status, PlayStatus::stopped);
        QCOMPARE(h.state().errorNotice.value_or(QString()),
                 QStringLiteral("\"Slow FM\" took too long to respond — it may be offline."));
        qDeleteAll(held);
    }

    // The stream ends each time: six replays after 2, 3, 5, 8, 13 and 21 s, then the notice.
    void aStreamThatKeepsEndingIsReplayedSixTimes_data()
    {
        QTest::addColumn<bool>("replaysFail");
        QTest::newRow("replays play and end again") << false;
        // The source is still away when the replays come: each failed open is one more attempt.
        QTest::newRow("replays cannot open") << true;
    }
    void aStreamThatKeepsEndingIsReplayedSixTimes()
    {
        QFETCH(bool, replaysFail);
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("short"), QStringLiteral("Short Wave"),
                                     server.baseUrl() + QStringLiteral("/stream/short.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // The first open has already succeeded, so only the replays meet the 404. It stays in
        // force until clearScripts below.
        if (replaysFail)
            server.script("GET", "/stream/short.mp3", StandinResponse::empty(404), -1);

        for (const int delay : AudioNotifier::kRecoveryBackoffSeconds) {
            // Taken before the replay is due. The previous round waited for its own fetch, so that
            // one is already included and any increase belongs to this round.
            const auto fetches = server.requestsTo("/stream/short.mp3").size();
            // Ended (or failed to open): the recovery waits in the loading state.
            QTRY_VERIFY_WITH_TIMEOUT(h.state().status == PlayStatus::loading && ended(h), PlayTimeoutMs);
            QVERIFY(!h.state().errorNotice);
            // Lets the recovery set its timer; if the clock moved first, the delay would be
            // counted from a later moment and the replay would seem late.
            QTest::qWait(50);
            // Stops one millisecond short. For the 2 s delay the clock moves 1999 ms without a
            // fetch, then 1 ms more brings it.
            h.manual().advance(qint64(delay) * 1000 - 1);
            QTest::qWait(100);
            QCOMPARE(server.requestsTo("/stream/short.mp3").size(), fetches); // not a moment early
            h.manual().advance(1);
            QTRY_VERIFY_WITH_TIMEOUT(server.requestsTo("/stream/short.mp3").size() > fetches, 5000);
        }
        // The sixth replay has ended or failed as well, and no seventh follows.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::stopped, PlayTimeoutMs);
        QCOMPARE(h.state().errorNotice.value_or(QString()),
                 QStringLiteral("Playback of \"Short Wave\" stopped — the stream may be down."));

        // The count starts again: the next end is replayed after 2 s.
        server.clearScripts();
        h.audio->playStation(station(QStringLiteral("short"), QStringLiteral("Short Wave"),
                                     server.baseUrl() + QStringLiteral("/stream/short.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.state().status == PlayStatus::loading && ended(h), PlayTimeoutMs);
        const auto fetches = server.requestsTo("/stream/short.mp3").size();
        // Had the count gone on from the earlier run, 2 s would not bring a replay, since all six
        // were used up.
        h.manual().advance(2000);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsTo("/stream/short.mp3").size() > fetches, 5000);
        await(h.audio->stop());
    }

    // Stops during the wait between a stream's end and its first replay, when nothing is playing
    // and only the timer could start the station again.
    void stopCancelsAPendingReplay()
    {
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("short"), QStringLiteral("Short Wave"),
                                     server.baseUrl() + QStringLiteral("/stream/short.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::loading, PlayTimeoutMs);
        await(h.audio->stop());
        const auto fetches = server.requestsTo("/stream/short.mp3").size();
        // More than the 52 s of all back-off waits together, so a replay that had survived the
        // stop would show up as another fetch.
        h.manual().advance(60'000);
        QTest::qWait(300);
        QCOMPARE(server.requestsTo("/stream/short.mp3").size(), fetches);
        QCOMPARE(h.state().status, PlayStatus::stopped);
    }

    // A station that sends a few seconds of audio and then nothing, its connection held open: once the
    // player has run dry for 10 s the stream counts as stalled and is replayed, without waiting for the
    // player's own minute-long socket time-out.
    void aStreamThatStallsIsReplayed()
    {
        const QString path = dir.filePath(QStringLiteral("stall.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                               QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                               QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
                                               QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), path});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();

        QTcpServer source;
        QVERIFY(source.listen(QHostAddress::LocalHost));
        // Each open by the player is one connection, so this counts the first start plus the
        // replays.
        int connections = 0;
        connect(&source, &QTcpServer::newConnection, &source, [&] {
            while (QTcpSocket *socket = source.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, audio] {
                    const bool answered = socket->property("answered").toBool();
                    const QByteArray request = socket->readAll();
                    // Answers once per connection, after the blank line that ends the request
                    // headers; anything the player sends later is read and dropped.
                    if (answered || !request.contains("\r\n\r\n"))
                        return;
                    socket->setProperty("answered", true);
                    // Without a Content-Length an HTTP/1.0 body ends only when the connection
                    // closes. As the socket stays open, the player sees a live stream that has
                    // gone quiet, not one that has finished.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + audio);
                });
            }
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/stall.mp3").arg(source.serverPort());

        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(station(QStringLiteral("stall"), QStringLiteral("Stall FM"), url));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
        // The 3 s of audio play out in real time, then the starved player shows as loading. The
        // single connection checked next confirms that this is not a replay.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::loading, 15000);
        QCOMPARE(connections, 1);
        // Starved, but not yet for 10 s: nothing happens.
        h.manual().advance(8000);
        QTest::qWait(200);
        QCOMPARE(connections, 1);
        // Past 10 s the back-off's first replay comes 2 s later, on a new connection.
        h.manual().advance(4000);
        h.manual().advance(2000);
        QTRY_COMPARE_WITH_TIMEOUT(connections, 2, 5000);
        QCOMPARE(h.state().station->stationUuid, QStringLiteral("stall"));
        QVERIFY(!h.state().errorNotice);
        await(h.audio->stop());
    }

    // The source goes away for 6 s mid-play and comes back: playback and its title return by themselves.
    void recoversWhenTheSourceComesBack()
    {
        // Uses a mount of its own, since stopping /live would take the stream away from the other
        // tests.
        const QString drop = QStringLiteral("/drop");
        QVERIFY2(icecast.startMp3Mount(drop), qPrintable(icecast.lastError()));
        QVERIFY(icecast.setTitle(drop, QStringLiteral("Before - The Drop")));
        // Runs on the real clock, because the outage, the restart of the source and the replays
        // have to overlap as they would for a listener.
        Harness h(server, Clock::system());
        h.audio->playStation(station(QStringLiteral("drop"), QStringLiteral("Drop FM"), mount(drop)));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("Before - The Drop"),
                                  PlayTimeoutMs);
        // The title can come with the opened stream, before its first audio has played.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);

        QVERIFY2(icecast.stopMount(drop), qPrintable(icecast.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::loading, 10000);
        // Long enough for the replays due after 2 s and about 3 s later to find the mount gone, so
        // recovery has to outlast failed opens as well as the first end.
        QTest::qWait(6000);
        QVERIFY2(icecast.startMp3Mount(drop), qPrintable(icecast.lastError()));
        QVERIFY(icecast.setTitle(drop, QStringLiteral("After - The Return")));
        // The limit leaves room for the longer waits further along the back-off, as the replay
        // after the mount's return may be several seconds away.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, 40000);
        // The title was changed during the outage, so this text can only come from the reopened
        // stream.
        QTRY_COMPARE_WITH_TIMEOUT(h.state().streamTitle.value_or(QString()), QStringLiteral("After - The Return"), 10000);
        QVERIFY(!h.state().errorNotice);
        await(h.audio->stop());
    }
};

// Creates a QCoreApplication, so the tests have an event loop but need no display. The moc include
// below is needed because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLivePlayback)
#include "tst_live_playback.moc"
