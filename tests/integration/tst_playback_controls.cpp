// The everyday controls of the playback holder on this device (volume, mute, speed, pause and resume of
// a live station), the sleep timer with its fade, and the takeover by another of the user's devices.
// Real libmpv (null output) and a real Icecast; time on a manual clock.
#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "StandinRelay.h"
#include "StandinServer.h"
#include "TestAwait.h"
#include "providers/playback/HandoffNotifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

class TestPlaybackControls : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;

    RadioStation live() const
    {
        return station(QStringLiteral("live"), QStringLiteral("Live FM"), icecast.mountUrl(QStringLiteral("/live")).toString());
    }
    static void playing(Harness &h)
    {
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, PlayTimeoutMs);
    }
    static QByteArray record(const QString &device, const QString &name, const QString &playing, const QDateTime &at)
    {
        return QStringLiteral("{\"item\":{\"type\":\"radio\",\"station\":{}},\"position_seconds\":0,\"is_playing\":%1,"
                              "\"device_id\":\"%2\",\"device_name\":\"%3\",\"updated_at\":\"%4\"}")
            .arg(playing, device, name, at.toUTC().toString(Qt::ISODateWithMs))
            .toUtf8();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installRelayRoutes(server);
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    void volumeMuteAndTheSavedLevel()
    {
        Harness h(server, std::make_shared<ManualClock>(), [](Preferences &p) {
            p.setReal(QStringLiteral("localVolume"), 0.6);
        });
        QCOMPARE(h.state().volume, 0.6);
        QCOMPARE(h.audio->player().volume(), 0.6);

        await(h.audio->setVolume(1.7));
        QCOMPARE(h.state().volume, 1.0);
        QCOMPARE(h.audio->player().volume(), 1.0);
        // A slider drag writes once, 500 ms after its last change.
        for (const double v : {0.1, 0.2, 0.3, 0.4, 0.8}) {
            await(h.audio->setVolume(v));
            h.manual().advance(100);
        }
        QCOMPARE(h.preferences->real(QStringLiteral("localVolume")), 0.6);
        h.manual().advance(400);
        QCOMPARE(h.preferences->real(QStringLiteral("localVolume")), 0.8);

        await(h.audio->toggleMute());
        QCOMPARE(h.state().volume, 0.0);
        await(h.audio->toggleMute());
        QCOMPARE(h.state().volume, 0.8);
        await(h.audio->setVolume(0));
        await(h.audio->toggleMute()); // muted with nothing remembered
        QCOMPARE(h.state().volume, 0.5);

        // A start on this device plays at the local level.
        h.audio->playStation(live());
        playing(h);
        QCOMPARE(h.state().volume, 0.5);
        QCOMPARE(h.audio->player().volume(), 0.5);
        await(h.audio->stop());
    }

    void speedIsClampedAndKept_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("kept");
        QTest::newRow("too fast") << 5.0 << 3.0;
        QTest::newRow("too slow") << 0.1 << 0.25;
        QTest::newRow("in range") << 1.25 << 1.25;
    }
    void speedIsClampedAndKept()
    {
        QFETCH(double, asked);
        QFETCH(double, kept);
        Harness h(server, std::make_shared<ManualClock>());
        await(h.audio->setSpeed(asked));
        QCOMPARE(h.state().speed, kept);
        QCOMPARE(h.audio->player().speed(), kept);
        QCOMPARE(h.preferences->real(QStringLiteral("playbackSpeed")), kept);
        // A station always plays at normal speed.
        h.audio->playStation(live());
        QCOMPARE(h.state().speed, 1.0);
        playing(h);
        QCOMPARE(h.audio->player().speed(), 1.0);
        await(h.audio->stop());
    }

    void aStoredSpeedOutsideTheRangeIsClamped()
    {
        Harness h(server, std::make_shared<ManualClock>(), [](Preferences &p) {
            p.setReal(QStringLiteral("playbackSpeed"), 10.0);
        });
        Recording r;
        r.id = QStringLiteral("r");
        h.audio->playRecording(r, server.baseUrl() + QStringLiteral("/none.mp3"));
        QCOMPARE(h.state().speed, 3.0);
        QTRY_COMPARE(h.state().status, PlayStatus::stopped);
    }

    // Paused for less than 30 s a live station resumes in place; after that it is tuned in again.
    void resumingALiveStation()
    {
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(live());
        playing(h);
        const auto opens = [&] { return server.requests().size(); };
        await(h.audio->pause());
        QTRY_COMPARE(h.state().status, PlayStatus::paused);
        h.manual().advance(29'000);
        const qsizetype starts = h.states.size();
        await(h.audio->resume());
        playing(h);
        for (qsizetype i = starts; i < h.states.size(); ++i)
            QVERIFY(h.states[i].status != PlayStatus::loading); // no new start

        await(h.audio->pause());
        QTRY_COMPARE(h.state().status, PlayStatus::paused);
        h.manual().advance(30'000);
        const auto before = opens();
        h.audio->resumePlayback();
        QCOMPARE(h.state().status, PlayStatus::loading);
        playing(h);
        QTRY_VERIFY(opens() > before); // the click of the new start
        await(h.audio->stop());
    }

    void aFifteenMinuteSleepFadesThenStops()
    {
        Harness h(server, std::make_shared<ManualClock>());
        await(h.audio->setVolume(0.8));
        h.audio->playStation(live());
        playing(h);
        h.audio->setSleepTimer(15 * 60'000);
        QCOMPARE(h.state().sleepTimerEndsAt, h.clock->now().addSecs(15 * 60));

        h.manual().advance(14 * 60'000 + 30'000 - 1);
        QCOMPARE(h.audio->player().volume(), 0.8);
        h.manual().advance(1); // the fade begins 30 s before the end
        h.manual().advance(500);
        QCOMPARE(h.audio->player().volume(), 0.8 * 29.5 / 30);
        h.manual().advance(14'500);
        QVERIFY(qAbs(h.audio->player().volume() - 0.8 * 15 / 30) < 1e-9);
        QCOMPARE(h.state().volume, 0.8); // the shown volume never moves
        h.manual().advance(15'000);
        QTRY_COMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(!h.state().sleepTimerEndsAt);
        QCOMPARE(h.audio->player().volume(), 0.8); // ready for the next start
        QCOMPARE(h.state().volume, 0.8);
    }

    void shortSleepsExtensionsAndCancels()
    {
        Harness h(server, std::make_shared<ManualClock>());
        h.audio->playStation(live());
        playing(h);

        // Less than 30 s to go: the fade starts at once, lower.
        h.audio->setSleepTimer(20'000);
        h.manual().advance(0);
        h.manual().advance(500);
        QCOMPARE(h.audio->player().volume(), 0.65);
        // Cancelling during the fade puts the level straight back.
        h.audio->cancelSleepTimer();
        QCOMPARE(h.audio->player().volume(), 1.0);
        QVERIFY(!h.state().sleepTimerEndsAt);
        h.manual().advance(60'000);
        QCOMPARE(h.state().status, PlayStatus::playing);

        // A late "+15 minutes" counts from now.
        h.audio->setSleepTimer(60'000);
        h.manual().set(h.clock->now().addSecs(120)); // time passes without the timer getting a turn
        h.audio->extendSleepTimer();
        QCOMPARE(h.state().sleepTimerEndsAt, h.clock->now().addSecs(15 * 60));
        h.audio->setSleepAtEndOfEpisode();
        QVERIFY(!h.state().sleepTimerEndsAt);
        QVERIFY(h.state().sleepAtEndOfEpisode);
        h.audio->cancelSleepTimer();
        QVERIFY(!h.state().sleepAtEndOfEpisode);

        // Another start drops the timer: it no longer stops anything.
        h.audio->setSleepTimer(40'000);
        h.audio->playStation(live());
        QVERIFY(!h.state().sleepTimerEndsAt);
        playing(h);
        h.manual().advance(60'000);
        QTest::qWait(200);
        QCOMPARE(h.state().status, PlayStatus::playing);
        QCOMPARE(h.audio->player().volume(), 1.0);
        await(h.audio->stop());
    }

    void sleepRemainingReadsShort_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("95 s") << qint64(95'000) << QStringLiteral("95s");
        QTest::newRow("119 s") << qint64(119'000) << QStringLiteral("119s");
        QTest::newRow("120 s") << qint64(120'000) << QStringLiteral("2m");
        QTest::newRow("3599 s") << qint64(3'599'000) << QStringLiteral("59m");
        QTest::newRow("3600 s") << qint64(3'600'000) << QStringLiteral("1h00");
        QTest::newRow("65 min") << qint64(65 * 60'000) << QStringLiteral("1h05");
        QTest::newRow("negative") << qint64(-5'000) << QStringLiteral("0s");
    }
    void sleepRemainingReadsShort()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(AudioNotifier::formatSleepRemaining(ms), text);
    }

    // Every 8 s the heartbeat reads the account's record: another device's fresh playing record stops
    // playback here; anything else is rewritten as ours.
    void takeover_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("playing");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QString>("notice"); // empty: no takeover
        QTest::newRow("fresh, 24 s ago") << "kitchen" << "Kitchen" << "true" << 24 << "Playback moved to Kitchen";
        QTest::newRow("in the future") << "kitchen" << "Kitchen" << "true" << -20 << "Playback moved to Kitchen";
        QTest::newRow("no name") << "kitchen" << "" << "true" << 0 << "Playback moved to another device";
        QTest::newRow("25 s ago") << "kitchen" << "Kitchen" << "true" << 25 << "";
        QTest::newRow("not playing") << "kitchen" << "Kitchen" << "false" << 0 << "";
        QTest::newRow("playing as text") << "kitchen" << "Kitchen" << "\"true\"" << 0 << "";
        QTest::newRow("our own record") << "0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f" << "Linux" << "true" << 0 << "";
    }
    void takeover()
    {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QFETCH(QString, playing);
        QFETCH(int, ageSeconds);
        QFETCH(QString, notice);
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
        h.audio->playStation(live());
        this->playing(h);
        server.script("GET", "/api/podcasts/now-playing",
                      StandinResponse::json(record(device, name, playing,
                                                   h.clock->now().addSecs(8 - ageSeconds)))); // as of the tick
        const auto writes = [&] {
            int n = 0;
            for (const auto &r : server.requestsTo("/api/podcasts/now-playing"))
                n += r.method == "PUT";
            return n;
        };
        QTRY_COMPARE(writes(), 1); // the start's own report
        h.manual().advance(8'000);
        if (notice.isEmpty()) {
            QTRY_COMPARE(writes(), 2);
            const auto last = server.requestsTo("/api/podcasts/now-playing").last();
            QCOMPARE(QJsonDocument::fromJson(last.body).object().value(u"is_playing"), QJsonValue(true));
            QCOMPARE(h.state().status, PlayStatus::playing);
            await(h.audio->stop());
        } else {
            QTRY_COMPARE(h.state().status, PlayStatus::stopped);
            QCOMPARE(h.state().takeoverNotice.value_or(QString()), notice);
            QVERIFY(!h.state().station);
            QCOMPARE(writes(), 1); // a takeover writes nothing
            h.audio->clearTakeoverNotice();
            QVERIFY(!h.state().takeoverNotice);
        }
        server.clearScripts();
    }

    // A heartbeat whose read of the record ends after a pause or a stop writes nothing: the record stays
    // "not playing" as the pause or the stop left it.
    void aHeartbeatOvertakenByAStopWritesNothing_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop") << true;
        QTest::newRow("pause") << false;
    }
    void aHeartbeatOvertakenByAStopWritesNothing()
    {
        QFETCH(bool, stop);
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
        h.audio->playStation(live());
        playing(h);
        const auto puts = [&] {
            QList<QJsonObject> out;
            for (const auto &r : server.requestsTo("/api/podcasts/now-playing"))
                if (r.method == "PUT")
                    out.append(QJsonDocument::fromJson(r.body).object());
            return out;
        };
        QTRY_COMPARE(puts().size(), 1); // the start's own report
        StandinResponse slowRead = StandinResponse::json(
            record(QStringLiteral("kitchen"), QStringLiteral("Kitchen"), QStringLiteral("false"), h.clock->now()));
        slowRead.delay = 400ms;
        server.script("GET", "/api/podcasts/now-playing", slowRead);
        h.manual().advance(8'000);
        QTRY_VERIFY(!server.requestsTo("/api/podcasts/now-playing").isEmpty() &&
                    server.requestsTo("/api/podcasts/now-playing").last().method == "GET");
        if (stop)
            await(h.audio->stop());
        else
            await(h.audio->pause());
        QTRY_COMPARE(puts().size(), 2);
        QTest::qWait(800); // the read has ended
        QCOMPARE(puts().size(), 2);
        QCOMPARE(puts().last().value(u"is_playing"), QJsonValue(false));
        await(h.audio->stop());
        server.clearScripts();
    }

    // Two of the user's devices share the server's record: the second start moves playback away from the
    // first, which then offers to continue what the second plays.
    void twoDevicesTakeOverFromEachOther()
    {
        auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        Harness desk(server, clock);
        Harness laptop(server, clock);
        laptop.deviceId = QStringLiteral("laptop-0000-4000-8000-000000000001");
        desk.signIn();
        laptop.signIn();
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);

        // The records each device has written so far.
        const auto recordsBy = [&](const Harness &device) {
            int n = 0;
            for (const auto &r : server.requestsTo("/api/podcasts/now-playing"))
                n += r.method == "PUT" &&
                     QJsonDocument::fromJson(r.body).object().value(u"device_id").toString() == device.deviceId;
            return n;
        };
        desk.audio->playStation(live());
        playing(desk);
        QTRY_COMPARE(recordsBy(desk), 1);
        laptop.audio->playStation(station(QStringLiteral("other"), QStringLiteral("Other FM"),
                                          icecast.mountUrl(QStringLiteral("/live")).toString()));
        playing(laptop);
        QTRY_COMPARE(recordsBy(laptop), 1); // the laptop's start has written the record
        clock->advance(8'000); // both heartbeats: the desk finds the laptop's fresh record
        QTRY_COMPARE(desk.state().status, PlayStatus::stopped);
        QCOMPARE(desk.state().takeoverNotice.value_or(QString()), QStringLiteral("Playback moved to Linux"));
        QTest::qWait(300);
        QCOMPARE(laptop.state().status, PlayStatus::playing);

        HandoffNotifier::Dependencies deps;
        deps.accessToken = [&] { return desk.token; };
        deps.podcastApi = [&] {
            auto api = std::make_shared<PodcastApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
            api->setBearerToken(desk.token);
            return api;
        };
        deps.deviceIdentity = &desk.identity;
        deps.audio = desk.audio.get();
        deps.clock = clock;
        HandoffNotifier offer(deps);
        offer.onAccountChanged();
        QTRY_VERIFY(offer.available());
        QCOMPARE(offer.text(), QStringLiteral("Continue “Other FM” — last played on Linux"));
        offer.continuePlayback();
        const int deskRecords = recordsBy(desk);
        QTRY_COMPARE(desk.state().station->name, QStringLiteral("Other FM"));
        playing(desk);
        // Now the desk's record is the fresh one: the laptop stops at its next heartbeat.
        QTRY_VERIFY(recordsBy(desk) > deskRecords);
        clock->advance(8'000);
        QTRY_COMPARE(laptop.state().status, PlayStatus::stopped);
        QCOMPARE(laptop.state().takeoverNotice.value_or(QString()), QStringLiteral("Playback moved to Linux"));
        await(desk.audio->stop());
        server.clearScripts();
    }

    // A start that is in flight when the takeover lands must not start the audio again afterwards.
    void aTakeoverSupersedesAStartInFlight()
    {
        Harness h(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        h.signIn();
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503));
        h.audio->playStation(live());
        playing(h);
        StandinResponse slowRecord =
            StandinResponse::json(record(QStringLiteral("kitchen"), QStringLiteral("Kitchen"), QStringLiteral("true"),
                                         h.clock->now()));
        slowRecord.delay = 400ms;
        server.script("GET", "/api/podcasts/now-playing", slowRecord);
        StandinResponse slowStart = StandinResponse::text("no relay", 503);
        slowStart.delay = 1500ms;
        server.script("POST", "/api/radio/hls/start", slowStart);
        h.manual().advance(8'000);   // the heartbeat asks and waits
        h.audio->playStation(live()); // the user starts again meanwhile
        QTRY_COMPARE(h.state().takeoverNotice.value_or(QString()), QStringLiteral("Playback moved to Kitchen"));
        QTest::qWait(3000);
        QCOMPARE(h.state().status, PlayStatus::stopped);
        QVERIFY(h.audio->player().state() != AudioEngine::State::Playing);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackControls)
#include "tst_playback_controls.moc"
