// The pieces of the playback holder that run on its clock alone: the recovery back-off, the stall watch of
// a plain stream and the sleep timer, each over a small host on ManualClock.

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/playback/LiveRecovery.h"
#include "providers/playback/PlaybackHost.h"
#include "providers/playback/SleepTimer.h"
#include "providers/playback/StreamStallWatch.h"
#include "sonos/SonosSpeaker.h"

#include <QtTest>

using namespace wavorly;

namespace {

// The holder as a collaborator sees it: one state, a generation and perhaps a speaker.
class FakeHost : public PlaybackHost
{
public:
    const PlayerState &state() const override { return state_; }
    void update(const PlayerState::Changes &changes) override { state_ = state_.copyWith(changes); }
    void setState(PlayerState next) override { state_ = std::move(next); }
    PlaybackTicket ticket() const override { return {life, life->generation}; }
    sonos::SonosSpeaker *speaker() const override { return speaker_; }
    QString speakerUnreachable() const override { return QStringLiteral("Could not reach Kitchen - it may still be playing."); }

    void playStation(const QString &name, PlayStatus status = PlayStatus::playing)
    {
        ++life->generation;
        PlayerState next;
        RadioStation station;
        station.stationUuid = name.toLower();
        station.name = name;
        next.station = station;
        next.status = status;
        state_ = next;
    }

    std::shared_ptr<PlaybackLife> life = std::make_shared<PlaybackLife>();
    PlayerState state_;
    sonos::SonosSpeaker *speaker_ = nullptr;
};

} // namespace

class TestPlaybackCollaborators : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 2, 3, 5, 8, 13 and 21 s between the replays, then the notice; each replay is of the station that broke.
    void recoveryBacksOffThenGivesUp()
    {
        ManualClock clock;
        FakeHost host;
        QStringList replays;
        LiveRecovery recovery(host, clock, [&](const RadioStation &s) { replays << s.name; });
        host.playStation(QStringLiteral("Drop FM"));
        for (const int delay : LiveRecovery::kBackoffSeconds) {
            recovery.recover();
            QCOMPARE(host.state().status, PlayStatus::loading);
            const auto before = replays.size();
            clock.advance(delay * 1000 - 1);
            QCOMPARE(replays.size(), before);
            clock.advance(1);
            QCOMPARE(replays.size(), before + 1);
            host.update({.status = PlayStatus::playing}); // the replay opened, then broke again
        }
        QCOMPARE(replays, QStringList(6, QStringLiteral("Drop FM")));
        recovery.recover();
        QCOMPARE(host.state().status, PlayStatus::stopped);
        QCOMPARE(host.state().errorNotice.value_or(QString()),
                 QStringLiteral("Playback of \"Drop FM\" stopped — the stream may be down."));
        QCOMPARE(recovery.attempts(), 0);
        clock.advance(60'000);
        QCOMPARE(replays.size(), 6);
    }

    // Twenty seconds of playing start the count again; a new start, a stop or a pause cancel a pending replay.
    void recoveryResetsAndYields()
    {
        ManualClock clock;
        FakeHost host;
        int replays = 0;
        LiveRecovery recovery(host, clock, [&](const RadioStation &) { ++replays; });
        host.playStation(QStringLiteral("One"));
        recovery.recover();
        clock.advance(2000);
        QCOMPARE(replays, 1);
        recovery.playing();
        clock.advance(19'999);
        QCOMPARE(recovery.attempts(), 1);
        clock.advance(1);
        QCOMPARE(recovery.attempts(), 0);

        // The station that broke was replaced before its replay came due: the replay is dropped, even when
        // the new start is of the same station.
        recovery.recover();
        host.playStation(QStringLiteral("One"));
        clock.advance(10'000);
        QCOMPARE(replays, 1);

        recovery.recover();
        host.update({.status = PlayStatus::paused});
        clock.advance(10'000);
        QCOMPARE(replays, 1);

        // Anything but a live station just stops.
        host.state_.episode = PodcastEpisode();
        recovery.recover();
        QCOMPARE(host.state().status, PlayStatus::stopped);
        QVERIFY(!recovery.pending());
    }

    // A plain stream counts as stalled once the player has been starved for 10 s; playing on, a pause, or
    // new audio are no stall, and a replay already on its way needs no second one.
    void stallWatchOfAPlainStream()
    {
        ManualClock clock;
        FakeHost host;
        int stalls = 0;
        bool pending = false;
        StreamStallWatch watch(host, clock, [&] { return pending; }, [&] { ++stalls; });
        host.playStation(QStringLiteral("Quiet FM"));
        watch.start();
        clock.advance(120'000);
        QCOMPARE(stalls, 0);

        host.update({.status = PlayStatus::paused});
        clock.advance(60'000);
        QCOMPARE(stalls, 0);

        // Starved: seen at the next tick, stalled 10 s after that; new audio starts the count again.
        host.update({.status = PlayStatus::loading});
        clock.advance(11'999);
        QCOMPARE(stalls, 0);
        watch.heard();
        clock.advance(10'000);
        QCOMPARE(stalls, 0);
        clock.advance(1);
        QCOMPARE(stalls, 1);
        QVERIFY(!watch.isRunning());
        clock.advance(60'000);
        QCOMPARE(stalls, 1);

        watch.start();
        pending = true;
        clock.advance(60'000);
        QCOMPARE(stalls, 1);
        pending = false;
        clock.advance(2000);
        QCOMPARE(stalls, 2);
    }

    // The fade runs over the last 30 s on the engine's level only; a speaker has none and stops at the end.
    void sleepFadesHereAndStopsASpeaker_data()
    {
        QTest::addColumn<qint64>("timerMs");
        QTest::addColumn<bool>("onSpeaker");
        QTest::addColumn<qint64>("firstStepAtMs");
        QTest::addColumn<double>("firstStepLevel");
        QTest::newRow("15 minutes here") << qint64(15 * 60'000) << false << qint64(14 * 60'000 + 30'500) << 29.5 / 30;
        QTest::newRow("20 s here") << qint64(20'000) << false << qint64(500) << 0.65;
        QTest::newRow("15 minutes on a speaker") << qint64(15 * 60'000) << true << qint64(-1) << 0.0;
    }
    void sleepFadesHereAndStopsASpeaker()
    {
        QFETCH(qint64, timerMs);
        QFETCH(bool, onSpeaker);
        QFETCH(qint64, firstStepAtMs);
        QFETCH(double, firstStepLevel);
        auto clock = std::make_shared<ManualClock>();
        FakeHost host;
        if (onSpeaker)
            host.speaker_ = &sonos::SonosSpeaker::forIp(QStringLiteral("127.0.0.1"));
        QList<double> engine;
        int stops = 0;
        SleepTimer sleep(host, clock,
                         SleepTimer::Hooks{
                             .localLevel = [] { return 0.8; },
                             .setEngineVolume = [&](double v) { engine << v; },
                             .stop = [&]() -> QCoro::Task<void> {
                                 ++stops;
                                 co_return;
                             },
                         });
        host.playStation(QStringLiteral("Night FM"));
        sleep.set(timerMs);
        QVERIFY(host.state().sleepTimerEndsAt);
        if (firstStepAtMs >= 0) {
            clock->advance(firstStepAtMs - 1);
            QVERIFY(engine.isEmpty());
            clock->advance(1);
            QCOMPARE(engine.size(), 1);
            QCOMPARE(engine.first(), 0.8 * firstStepLevel);
        }
        clock->advance(clock->now().msecsTo(*host.state().sleepTimerEndsAt) - 1);
        QCOMPARE(stops, 0);
        clock->advance(1000);
        QTRY_COMPARE(stops, 1);
        if (onSpeaker) {
            // No fade: the engine only gets its level back for the next start here.
            QCOMPARE(engine, QList<double>{0.8});
        } else {
            // Down to nothing in half-second steps, then back to the level for the next start.
            QVERIFY(engine.size() >= 2);
            QCOMPARE(engine.last(), 0.8);
            for (qsizetype i = 1; i + 1 < engine.size(); ++i)
                QVERIFY(engine[i] <= engine[i - 1]);
        }
    }

    // A cancel in the fade gives the engine its level back at once; the sheet's texts follow the state.
    void sleepCancelAndTexts()
    {
        auto clock = std::make_shared<ManualClock>();
        FakeHost host;
        QList<double> engine;
        SleepTimer sleep(host, clock,
                         SleepTimer::Hooks{
                             .localLevel = [] { return 0.5; },
                             .setEngineVolume = [&](double v) { engine << v; },
                             .stop = []() -> QCoro::Task<void> { co_return; },
                         });
        host.playStation(QStringLiteral("Night FM"));
        QCOMPARE(SleepTimer::sheetTitle(host.state(), 0), QStringLiteral("Sleep timer"));
        sleep.set(40'000);
        QCOMPARE(SleepTimer::sheetTitle(host.state(), sleep.remainingMs()), QStringLiteral("Sleep in 40s"));
        clock->advance(15'000);
        QVERIFY(!engine.isEmpty());
        QVERIFY(engine.last() < 0.5);
        sleep.cancel();
        QCOMPARE(engine.last(), 0.5);
        QVERIFY(!host.state().sleepTimerEndsAt);
        sleep.atEndOfEpisode();
        QCOMPARE(SleepTimer::sheetTitle(host.state(), 0), QStringLiteral("Sleeping after this episode"));
        QCOMPARE(SleepTimer::extendLabel(), QStringLiteral("+15 minutes"));
        QCOMPARE(SleepTimer::choiceLabel(45), QStringLiteral("45 minutes"));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackCollaborators)
#include "tst_playback_collaborators.moc"
