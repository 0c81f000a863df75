// The microphone take holder over a scripted recorder and a manual clock: elapsed time with pauses and
// interruptions, the three-hour limit, short takes, the title and file name of a saved take, what a
// queued take's cleanup does, the level, and every failure text.
#include "TestAwait.h"
#include "LogCapture.h"

#include "core/Clock.h"
#include "platform/AudioRecorder.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "services/PendingUploads.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace wavorly;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using wavorly::test::await;

namespace {

// One call of the enqueue dependency, with its arguments moved in, so a test can look at them
// after the take has ended. The harness never runs the audio's cleanup itself: the take's file
// stays until a test calls it or the temporary folder goes.
struct Queued
{
    PickedAudio audio;
    RecordingSource source;
    QString title;
    QDateTime startedAt;
};

struct Harness
{
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedAudioRecorder> recorder = std::make_shared<ScriptedAudioRecorder>();
    bool playing = false;
    QStringList events; // the player and the recorder in the order they were asked
    QList<Queued> queued;
    // While set, each enqueue throws this text and nothing is added to `queued`. It is not reset
    // by being used.
    std::optional<QString> enqueueError;
    std::unique_ptr<MicRecordingNotifier> holder;

    Harness()
    {
        MicRecordingDependencies deps;
        deps.recorder = recorder;
        deps.clock = clock;
        deps.isPlaying = [this] { return playing; };
        // Clears `playing` as a pause would, so a test can tell a paused player from one left
        // alone. The co_return makes the lambda a coroutine, which gives the holder a real Task to
        // await.
        deps.pausePlayer = [this]() -> QCoro::Task<void> {
            events << QStringLiteral("player paused");
            playing = false;
            co_return;
        };
        // The throw happens inside a coroutine, so the error travels in the Task and surfaces
        // where the holder awaits it, not at the call. The parameters are taken by value and so
        // live in the coroutine's own frame.
        deps.enqueue = [this](PickedAudio audio, RecordingSource source, QString title, QDateTime at) -> QCoro::Task<void> {
            if (enqueueError)
                throw WavorlyException(*enqueueError);
            queued.append({std::move(audio), source, std::move(title), std::move(at)});
            co_return;
        };
        // A folder of its own for each harness: takes of different tests cannot meet, and files a
        // test leaves behind go with the folder.
        deps.takesFolder = dir.path();
        holder = std::make_unique<MicRecordingNotifier>(std::move(deps));
    }
    const MicRecordingState &state() const { return holder->state(); }
    // These four wait for the holder's task to finish, so the state can be compared on the very
    // next line.
    void start() { await(holder->startTake()); }
    void stop() { await(holder->stopTake()); }
    void pause() { await(holder->pauseTake()); }
    void resume() { await(holder->resumeTake()); }
};

} // namespace

// Each test, and each data row, builds its own Harness and drives the holder through three things:
// its take methods, the manual clock, and signals emitted in the recorder's name. Time passes only
// through advance() or set(), so hours of recording cost nothing and elapsed values can be
// compared exactly. Results are read from state(), from `queued` and `events`, from the recorder's
// call list and from the files on disk.
class TestMicRecordingNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sum in numbers: 2000 ms recorded, 5000 ms paused and left out, 1000 ms more gives 3000;
    // then 4000 ms interrupted and left out, and 500 ms after the second resume gives 3500.
    void elapsedLeavesPausesAndInterruptionsOut()
    {
        Harness h;
        h.start();
        QCOMPARE(h.state().status, MicStatus::recording);
        QVERIFY(QFile::exists(h.recorder->path));
        h.clock->advance(2000ms);
        QCOMPARE(h.state().elapsed, 2000ms);
        h.pause();
        QCOMPARE(h.state().status, MicStatus::paused);
        h.clock->advance(5000ms);
        QCOMPARE(h.state().elapsed, 2000ms);
        h.resume();
        h.clock->advance(1000ms);
        QCOMPARE(h.state().elapsed, 3000ms);
        // The input goes away: the recorder has paused, and the holder's time stands still with it.
        Q_EMIT h.recorder->interrupted(QStringLiteral("The audio input went away"));
        QCOMPARE(h.state().status, MicStatus::paused);
        QCOMPARE(h.state().level, 0.0);
        h.clock->advance(4000ms);
        QCOMPARE(h.state().elapsed, 3000ms);
        QCOMPARE(h.holder->elapsedText(), QStringLiteral("00:03"));
        h.resume();
        h.clock->advance(500ms);
        QCOMPARE(h.state().elapsed, 3500ms);
        // One "pause" for two pauses: the interruption was the recorder's own doing, so the holder
        // only follows it and does not ask again. Both ways of pausing need a "resume".
        QCOMPARE(h.recorder->calls, QStringList({u"permission"_s, u"start"_s, u"pause"_s, u"resume"_s, u"resume"_s}));
    }

    // The limit counts recorded time, not time since the start. One hour, then two hours paused,
    // then two hours less 250 ms makes 2:59:59.750, still recording. Had the pause counted, the
    // limit would have been reached before this point.
    void aTakeStopsAndIsSavedAtThreeHoursOfRecording()
    {
        Harness h;
        h.start();
        h.clock->advance(std::chrono::milliseconds(1h));
        h.pause();
        h.clock->advance(std::chrono::milliseconds(2h)); // paused: does not count
        h.resume();
        h.clock->advance(std::chrono::milliseconds(2h) - 250ms);
        QCOMPARE(h.state().status, MicStatus::recording);
        // The text cuts the fraction off and does not round, so 2:59:59.750 is not yet shown as
        // 3:00:00.
        QCOMPARE(h.holder->elapsedText(), QStringLiteral("2:59:59"));
        h.clock->advance(250ms);
        // The tick that reaches the limit ends the take, and no call here holds the task of that
        // stop. The event loop has to turn until the state is idle before the queue can be
        // checked.
        QTRY_COMPARE(h.state().status, MicStatus::idle);
        QCOMPARE(h.queued.size(), 1);
        // Exactly one stop: reaching the limit must not end the same take twice.
        QCOMPARE(h.recorder->calls.count(QStringLiteral("stop")), 1);
        QCOMPARE(h.state().error, std::nullopt);
        // The ticker is gone with the take.
        QCOMPARE(h.clock->activeTimers(), 0);
    }

    // 800 ms is below the one-second minimum, so the file is deleted and nothing is queued.
    // Comparing the whole state with initial(), not just its status, also catches a time, a level
    // or an error left behind.
    void aTakeUnderASecondIsDropped()
    {
        Harness h;
        h.start();
        h.clock->advance(800ms);
        h.stop();
        QCOMPARE(h.state(), MicRecordingState::initial());
        QVERIFY(!QFile::exists(h.recorder->path));
        QVERIFY(h.queued.isEmpty());
    }

    void aSavedTakeIsQueuedUnderItsLocalStartTime()
    {
        // TZ is Europe/Berlin for this test: 08:05 UTC in March is 09:05 there.
        Harness h;
        const QDateTime started = QDateTime::fromString(QStringLiteral("2026-03-07T08:05:30Z"), Qt::ISODate);
        // Set before the start, because the take is named after the moment it began: two minutes
        // later it is still 09:05 and not 09:07.
        h.clock->set(started);
        h.start();
        h.clock->advance(std::chrono::milliseconds(2min));
        h.stop();
        QCOMPARE(h.queued.size(), 1);
        const Queued &q = h.queued.first();
        // The names depend on the time zone the test runs in. The file name writes the time
        // without the colon that the title has.
        QCOMPARE(q.audio.name, QStringLiteral("Recording 2026-03-07 0905.m4a"));
        QCOMPARE(q.title, QStringLiteral("Recording 2026-03-07 09:05"));
        QCOMPARE(q.source, RecordingSource::Mic);
        // QDateTime compares points in time, so this holds whether the holder passes on UTC or
        // local time.
        QCOMPARE(q.startedAt, started);
        QCOMPARE(q.audio.length, QFileInfo(h.recorder->path).size());
        QVERIFY(h.recorder->path.startsWith(h.dir.path() + QStringLiteral("/mic-")));
        QVERIFY(h.recorder->path.endsWith(u".m4a"));
        // Cuts the file name down to its middle: 5 characters for "/mic-" after the folder, 4 for
        // ".m4a" at the end. What is left must read as a UUID, since fromString() gives a null one
        // for anything else.
        QVERIFY(!QUuid::fromString(h.recorder->path.mid(h.dir.path().size() + 5).chopped(4)).isNull());
        // open() has to return a device that is already open; the reader does not open it again.
        // "take" is what the scripted recorder writes as its audio.
        const auto device = q.audio.open();
        QVERIFY(device && device->isOpen());
        QCOMPARE(device->readAll(), QByteArray("take"));
        QCOMPARE(h.state().status, MicStatus::idle);
        QCOMPARE(h.state().error, std::nullopt);
    }

    // The queue runs the cleanup only when the take has ended for good (uploaded, or dismissed by the
    // user); it deletes the file then, and a file already gone is nothing to do.
    void aQueuedTakesCleanupDeletesItsFile()
    {
        Harness h;
        h.start();
        h.clock->advance(3000ms);
        h.stop();
        QCOMPARE(h.queued.size(), 1);
        const PickedAudio &audio = h.queued.first().audio;
        QVERIFY(audio.cleanup);
        // Stopping a queued take leaves its file in place, because the queue still has to read it.
        QVERIFY(QFile::exists(h.recorder->path));
        await(audio.cleanup(PickedAudio::End::uploaded));
        QVERIFY(!QFile::exists(h.recorder->path));
        // A second cleanup, now with the other ending, finds no file and must still finish without
        // an error.
        await(audio.cleanup(PickedAudio::End::dismissed));
    }

    void failuresShowTheirTexts_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("queue refuses") << "enqueue" << "Could not save the recording" << "mic enqueue failed: no queue" << false;
    }
    void failuresShowTheirTexts()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        QFETCH(QString, logged);
        QFETCH(bool, fileKept);
        Harness h;
        // Chosen before the take, to show that a failure resets the elapsed time but not the
        // quality.
        h.holder->setQuality(MicQuality::music);
        if (failure == u"stop")
            h.recorder->stopError = QStringLiteral("no input");
        else
            h.enqueueError = QStringLiteral("no queue");
        h.start();
        h.clock->advance(5000ms);
        // Created after the start, so the captured lines come from the stop alone.
        wavorly::test::LogCapture log;
        h.stop();
        QCOMPARE(h.state().status, MicStatus::idle);
        QCOMPARE(h.state().error, error);
        QCOMPARE(h.state().quality, MicQuality::music);
        QCOMPARE(h.state().elapsed, 0ms);
        QVERIFY(h.queued.isEmpty());
        QCOMPARE(QFile::exists(h.recorder->path), fileKept);
        QVERIFY2(!log.linesStartingWith(logged).isEmpty(), qPrintable(log.lines().join(u'\n')));
        // The next start clears it.
        h.start();
        // The enqueue error is still set, but a start does not queue anything, so the old text
        // goes and no new one appears.
        QCOMPARE(h.state().error, std::nullopt);
    }

    // The recorder cannot finish the file: what it wrote is still the user's take and goes to the queue
    // (with its record), unless it holds nothing at all.
    void aFailedStopKeepsATakeThatHoldsAudio_data()
    {
        QTest::addColumn<bool>("holdsAudio");
        QTest::newRow("audio written") << true;
        QTest::newRow("empty file") << false;
    }
    // What the file holds decides, not the recorder's error. Both rows log the failed stop. With
    // bytes in the file the take is queued as usual and the state shows no error; with an empty
    // file the take and its record are deleted and the state says that nothing was recorded.
    void aFailedStopKeepsATakeThatHoldsAudio()
    {
        QFETCH(bool, holdsAudio);
        Harness h;
        h.recorder->stopError = QStringLiteral("no input");
        h.start();
        // The record is there as soon as the take has started, not only once it is stopped.
        QVERIFY(QFile::exists(pendinguploads::recordPathFor(h.recorder->path)));
        // The scripted recorder has already written its bytes at the start, so the file is cut to
        // zero length to play a recorder that captured nothing.
        if (!holdsAudio)
            QFile(h.recorder->path).resize(0);
        // Well over the one-second minimum, so the empty file is dropped for being empty and not
        // for being short.
        h.clock->advance(5000ms);
        wavorly::test::LogCapture log;
        h.stop();
        QVERIFY(!log.linesStartingWith(u"mic stop failed: no input"_s).isEmpty());
        QCOMPARE(h.state().status, MicStatus::idle);
        QCOMPARE(QFile::exists(h.recorder->path), holdsAudio);
        // Record and take share one fate: both stay or both go.
        QCOMPARE(QFile::exists(pendinguploads::recordPathFor(h.recorder->path)), holdsAudio);
        if (holdsAudio) {
            QCOMPARE(h.state().error, std::nullopt);
            QCOMPARE(h.queued.size(), 1);
            QCOMPARE(h.queued.first().audio.path, std::optional<QString>(h.recorder->path));
            QVERIFY(h.queued.first().audio.ownsFile);
        } else {
            QCOMPARE(h.state().error, u"Nothing was recorded"_s);
            QVERIFY(h.queued.isEmpty());
        }
    }

    // A refusal ends the start before the player is touched, and the error is the recorder's own
    // reason or, when that is empty, a fixed text. With permission given, the player has already
    // been paused by the time the recorder fails; the state then shows a general text and the log
    // has the cause.
    void startFailures_data()
    {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QString>("problem"); // the recorder's reason for a refusal
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("events");
        // A desktop has no permission to refuse: no input opened, and the recorder says why.
        QTest::newRow("no input, the recorder's reason")
            << false << u"No microphone could be opened (alsa default: No such device)"_s
            << u"No microphone could be opened (alsa default: No such device)"_s << QStringList();
        QTest::newRow("no input, no reason") << false << QString() << u"No microphone could be opened"_s << QStringList();
        QTest::newRow("recorder fails") << true << QString() << "Could not start the microphone" << QStringList{u"player paused"_s};
    }
    void startFailures()
    {
        QFETCH(bool, permission);
        QFETCH(QString, problem);
        QFETCH(QString, error);
        QFETCH(QStringList, events);
        Harness h;
        // Playing beforehand, so that a pause, or its absence, can be seen.
        h.playing = true;
        h.recorder->permission = permission;
        h.recorder->problem = problem;
        // Set in every row, but it takes effect only where permission is given; a refused start
        // never gets as far as starting the recorder.
        h.recorder->startError = QStringLiteral("No microphone could be opened");
        wavorly::test::LogCapture log;
        h.start();
        QCOMPARE(h.state().status, MicStatus::idle);
        QCOMPARE(h.state().error, error);
        QCOMPARE(h.events, events);
        QCOMPARE(h.playing, !permission); // a refused permission leaves the player alone
        // A failed start must leave no ticker running, or ticks would go on for a take that does
        // not exist.
        QCOMPARE(h.clock->activeTimers(), 0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("mic start failed: No microphone could be opened")).size(),
                 permission ? 1 : 0);
        // A stop or a tick now does nothing.
        h.stop();
        QCOMPARE(h.state().error, error);
    }

    void startingPausesThePlayerFirstAndNothingResumesIt()
    {
        Harness h;
        h.playing = true;
        QObject::connect(h.recorder.get(), &AudioRecorder::amplitudeChanged, h.holder.get(), [] {});
        h.start();
        QCOMPARE(h.events, QStringList{u"player paused"_s});
        QCOMPARE(h.recorder->calls, QStringList({u"permission"_s, u"start"_s}));
        // The holder asks for a level reading every 150 ms while it records; the interval of 0
        // after the stop turns the readings off again.
        QCOMPARE(h.recorder->amplitudeInterval, 150ms);
        h.clock->advance(2000ms);
        h.stop();
        // Still the one event: stopping the take does not touch the player, so playback stays
        // paused.
        QCOMPARE(h.events, QStringList{u"player paused"_s});
        QVERIFY(!h.playing);
        QCOMPARE(h.recorder->amplitudeInterval, 0ms);
    }

    void theQualitySetsTheRecorderAndStaysFromTakeToTake_data()
    {
        QTest::addColumn<MicQuality>("quality");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("voice") << MicQuality::voice << 128000 << 1;
        QTest::newRow("music") << MicQuality::music << 256000 << 2;
    }
    // Quality decides bit rate and channels only: voice is 128000 on one channel, music 256000 on
    // two. The sample rate, the switched-off sound processing and the interruption mode are the
    // same for both. That mode makes the recorder pause itself when the input is taken away, which
    // the holder's handling of interruptions relies on.
    void theQualitySetsTheRecorderAndStaysFromTakeToTake()
    {
        QFETCH(MicQuality, quality);
        QFETCH(int, bitRate);
        QFETCH(int, channels);
        Harness h;
        h.holder->setQuality(quality);
        h.start();
        QCOMPARE(h.recorder->config->bitRate, bitRate);
        QCOMPARE(h.recorder->config->numChannels, channels);
        QCOMPARE(h.recorder->config->sampleRate, 44100);
        QCOMPARE(h.recorder->config->interruptionMode, RecordConfig::InterruptionMode::pause);
        QVERIFY(!h.recorder->config->autoGain && !h.recorder->config->echoCancel && !h.recorder->config->noiseSuppress);
        // Hidden while active, and ignored if asked anyway.
        const MicQuality other = quality == MicQuality::voice ? MicQuality::music : MicQuality::voice;
        // Asked twice, once while recording and once while paused, because both count as active.
        // Neither request may be remembered and applied later either, which the check after the
        // cancel covers.
        h.holder->setQuality(other);
        h.pause();
        h.holder->setQuality(other);
        QCOMPARE(h.state().quality, quality);
        // Cancelling deletes the file and queues nothing, but keeps the quality. The holder is
        // idle again afterwards, so the last change is accepted.
        await(h.holder->cancelTake());
        QCOMPARE(h.state().quality, quality);
        QVERIFY(!QFile::exists(h.recorder->path));
        QVERIFY(h.queued.isEmpty());
        h.holder->setQuality(other);
        QCOMPARE(h.state().quality, other);
    }

    // The finite rows lie on (dbfs + 60) / 60, held between 0 and 1: -30 gives 30 / 60 = 0.5, -6
    // gives 54 / 60 = 0.9, -90 is raised to 0 and +6 cut to 1. Readings that are not finite give
    // 0, and that includes +inf, which is not taken for full level.
    void theLevelFollowsTheReadings_data()
    {
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<double>("level");
        QTest::newRow("-90") << -90.0 << 0.0;
        QTest::newRow("-60") << -60.0 << 0.0;
        QTest::newRow("-30") << -30.0 << 0.5;
        QTest::newRow("-6") << -6.0 << 0.9;
        QTest::newRow("0") << 0.0 << 1.0;
        QTest::newRow("+6") << 6.0 << 1.0;
        QTest::newRow("-inf") << -qInf() << 0.0;
        QTest::newRow("+inf") << qInf() << 0.0;
        QTest::newRow("nan") << qQNaN() << 0.0;
    }
    void theLevelFollowsTheReadings()
    {
        QFETCH(double, dbfs);
        QFETCH(double, level);
        Harness h;
        h.start();
        // Lifts the level to about 0.8 first, so a row that expects 0 shows that its reading was
        // applied and not merely skipped.
        Q_EMIT h.recorder->amplitudeChanged(-12.0);
        QVERIFY(h.state().level > 0.7);
        Q_EMIT h.recorder->amplitudeChanged(dbfs);
        QVERIFY2(std::abs(h.state().level - level) < 1e-9, qPrintable(QString::number(h.state().level)));
        // Loud means strictly above 0.9: the -6 row sits right on the border and is not loud.
        QCOMPARE(h.holder->meterLoud(), level > 0.9);
        // The clock has not moved, so this take is dropped as too short; the level has to return
        // to 0 all the same.
        h.stop();
        // No readings after the take.
        Q_EMIT h.recorder->amplitudeChanged(0.0);
        QCOMPARE(h.state().level, 0.0);
    }

    // Hours appear from the first full hour on and are not padded; minutes and seconds take two
    // digits, and milliseconds are cut off. 3 * 3600000 + 61000 ms is three hours, one minute and
    // one second, so "3:01:01".
    void elapsedText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("under a second") << qint64(999) << "00:00";
        QTest::newRow("last of the first hour") << qint64(3599999) << "59:59";
        QTest::newRow("one hour") << qint64(3600000) << "1:00:00";
        QTest::newRow("three hours") << qint64(3 * 3600000 + 61000) << "3:01:01";
        QTest::newRow("ten hours") << qint64(36000000) << "10:00:00";
    }
    void elapsedText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MicRecordingNotifier::formatElapsed(ms), text);
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        // Gives each field a value, so that one lost in a copy shows up in the comparison below.
        MicRecordingState s = MicRecordingState::initial().copyWith(MicStatus::paused, 5s, 0.5, MicQuality::music,
                                                                      QStringLiteral("x"));
        QCOMPARE(s.copyWith(), s);
        QCOMPARE(s.copyWith({}, {}, {}, {}, {}, true).error, std::nullopt);
        // The last argument clears the error and wins over a new text given in the same call. It
        // is needed because an error left out means "keep the old one".
        QCOMPARE(s.copyWith({}, {}, {}, {}, QStringLiteral("y"), true).error, std::nullopt);
        QCOMPARE(s.copyWith({}, {}, {}, {}, QStringLiteral("y")).error, QStringLiteral("y"));
        // A new status does not reset the time: whoever ends a take has to reset it explicitly.
        QCOMPARE(s.copyWith(MicStatus::idle).elapsed, 5s);
    }
};

// Runs on a QCoreApplication: there is an event loop for the awaited tasks and the QTRY checks,
// but no display is needed.
QTEST_GUILESS_MAIN(TestMicRecordingNotifier)
#include "tst_mic_recording_notifier.moc"
