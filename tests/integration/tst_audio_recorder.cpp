// The FFmpeg recorder on FFmpeg's own lavfi sources instead of a microphone: FFmpeg loaded on first use,
// what the file holds (ffprobe reads it), pauses left out of it, inputs that cannot be opened, an input
// that ends mid-take, files that cannot be written, and the amplitude readings.
#include "platform/AudioRecorder.h"

#include "AudioProbe.h"
#include "TestAwait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(wavorly::AudioInput)

using namespace wavorly;
using namespace std::chrono_literals;
using wavorly::test::await;
using wavorly::test::failureOf;

namespace {

const AudioInput sine{QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100")};
const AudioInput silence{QStringLiteral("lavfi"), QStringLiteral("anullsrc=r=44100:cl=mono")};

using Probe = wavorly::test::AudioProbe;
const auto probe = wavorly::test::probeAudio;

RecordConfig quality(int bitRate, int channels)
{
    RecordConfig config;
    config.bitRate = bitRate;
    config.numChannels = channels;
    return config;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

bool mapped(QLatin1String library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray(library.data(), library.size()));
}

} // namespace

class TestAudioRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString file(const QString &name) { return dir.filePath(name); }

private Q_SLOTS:
    // First, while nothing has loaded FFmpeg yet: the first probe loads it, not the recorder. (The stand-in
    // linked into the tests brings the other FFmpeg libraries; libavdevice is the recorder's alone.)
    void ffmpegLoadsWithTheFirstProbe()
    {
        const auto device = QLatin1String("libavdevice.so");
        QVERIFY(!mapped(device));
        FfmpegAudioRecorder recorder({sine});
        QVERIFY(!mapped(device));
        QVERIFY(await(recorder.hasPermission()));
        QVERIFY(mapped(device));
    }

    void aTakeIsAacLcAtTheQualitysChannels_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("voice") << 128000 << 1;
        QTest::newRow("music") << 256000 << 2;
    }
    void aTakeIsAacLcAtTheQualitysChannels()
    {
        QFETCH(int, bitRate);
        QFETCH(int, channels);
        FfmpegAudioRecorder recorder({sine});
        QVERIFY(await(recorder.hasPermission()));
        const QString path = file(QStringLiteral("take-%1.m4a").arg(channels));
        await(recorder.start(quality(bitRate, channels), path));
        QTest::qWait(3000);
        QCOMPARE(await(recorder.stop()), path);
        const Probe p = probe(path);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.profile, QStringLiteral("LC"));
        QCOMPARE(p.sampleRate, 44100);
        QCOMPARE(p.channels, channels);
        QVERIFY2(std::abs(p.duration - 3.0) < 0.35, qPrintable(QString::number(p.duration)));
    }

    void aPauseIsLeftOutOfTheFile()
    {
        FfmpegAudioRecorder recorder({sine});
        const QString path = file(QStringLiteral("paused.m4a"));
        await(recorder.start(quality(128000, 1), path));
        QTest::qWait(1000);
        await(recorder.pause());
        QTest::qWait(1000);
        await(recorder.resume());
        QTest::qWait(1000);
        await(recorder.stop());
        const double duration = probe(path).duration;
        QVERIFY2(std::abs(duration - 2.0) < 0.35, qPrintable(QString::number(duration)));
    }

    void anInputThatCannotBeOpenedFailsClearly_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown format") << "nosuchformat" << "default" << "not supported here";
        QTest::newRow("bad filter graph") << "lavfi" << "nosuchsource=1" << "Cannot open the audio input lavfi:nosuchsource=1";
        QTest::newRow("video only") << "lavfi" << "testsrc=size=16x16" << "has no audio";
    }
    void anInputThatCannotBeOpenedFailsClearly()
    {
        QFETCH(QString, format);
        QFETCH(QString, device);
        QFETCH(QString, message);
        FfmpegAudioRecorder recorder({{format, device}});
        QVERIFY(!await(recorder.hasPermission()));
        // The refusal's reason is kept for the user, in the words a start would fail with.
        QVERIFY2(recorder.inputProblem().startsWith(u"No microphone could be opened (")
                     && recorder.inputProblem().contains(message),
                 qPrintable(recorder.inputProblem()));
        const QString path = file(QStringLiteral("never.m4a"));
        const QString error = failureOf(recorder.start(quality(128000, 1), path));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(error.startsWith(u"No microphone could be opened"));
        QVERIFY(!QFile::exists(path));
        // The recorder is free for the next take.
        QVERIFY(failureOf(recorder.stop()).contains(u"No take is running"));
    }

    // Whatever this machine has: with no microphone the answer is no, and a start says why.
    void theSystemsInputsAnswerClearly()
    {
        FfmpegAudioRecorder recorder;
        if (await(recorder.hasPermission()))
            QSKIP("this machine has an audio input");
        const QString path = file(QStringLiteral("system.m4a"));
        const QString error = failureOf(recorder.start(quality(128000, 1), path));
        QVERIFY2(error.startsWith(u"No microphone could be opened (") && error.contains(u"pulse:default")
                     && error.contains(u"alsa:default"),
                 qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    void theFirstInputThatOpensRecords()
    {
        FfmpegAudioRecorder recorder({{QStringLiteral("lavfi"), QStringLiteral("nosuchsource=1")}, sine});
        QVERIFY(await(recorder.hasPermission()));
        const QString path = file(QStringLiteral("second.m4a"));
        await(recorder.start(quality(128000, 1), path));
        QTest::qWait(1200);
        await(recorder.stop());
        QVERIFY(probe(path).duration > 0.8);
    }

    void aFileThatCannotBeWrittenFails()
    {
        FfmpegAudioRecorder recorder({sine});
        QString error = failureOf(recorder.start(quality(128000, 1), file(QStringLiteral("no/such/folder/take.m4a"))));
        QVERIFY2(error.contains(u"Cannot write"), qPrintable(error));
        // A disk that fills up mid-take (a file size limit stands in for it): the stop says so instead
        // of handing out a broken file.
        const QString path = file(QStringLiteral("full.m4a"));
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 20000;
        setrlimit(RLIMIT_FSIZE, &small);
        error = failureOf(recorder.start(quality(256000, 2), path));
        if (error.isEmpty()) {
            QTest::qWait(1500);
            error = failureOf(recorder.stop());
        }
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);
        QVERIFY2(error.contains(path + QStringLiteral(": File too large")), qPrintable(error));
        // Neither leaves a take behind.
        QVERIFY(failureOf(recorder.stop()).contains(u"No take is running"));
    }

    void anInputThatEndsPausesTheTake()
    {
        FfmpegAudioRecorder recorder({{QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1")}});
        QSignalSpy interrupted(&recorder, &AudioRecorder::interrupted);
        const QString path = file(QStringLiteral("interrupted.m4a"));
        await(recorder.start(quality(128000, 1), path));
        QVERIFY(interrupted.wait(3000));
        QVERIFY(interrupted.first().first().toString().contains(u"ended"));
        // Time while the input is gone is not recorded; resuming opens the input again.
        QTest::qWait(800);
        await(recorder.resume());
        QTest::qWait(500);
        await(recorder.stop());
        const double duration = probe(path).duration;
        QVERIFY2(std::abs(duration - 1.5) < 0.35, qPrintable(QString::number(duration)));
    }

    void cancelDeletesTheFile()
    {
        FfmpegAudioRecorder recorder({sine});
        const QString path = file(QStringLiteral("cancelled.m4a"));
        await(recorder.start(quality(128000, 1), path));
        QTest::qWait(300);
        QVERIFY(QFile::exists(path));
        await(recorder.cancel());
        QVERIFY(!QFile::exists(path));
    }

    void amplitudeReadingsFollowTheInput_data()
    {
        QTest::addColumn<AudioInput>("input");
        QTest::addColumn<double>("dbfs");
        // lavfi's sine has an amplitude of 1/8: -18 dBFS.
        QTest::newRow("sine") << sine << -18.06;
        QTest::newRow("silence") << silence << -qInf();
    }
    void amplitudeReadingsFollowTheInput()
    {
        QFETCH(AudioInput, input);
        QFETCH(double, dbfs);
        FfmpegAudioRecorder recorder({input});
        QSignalSpy readings(&recorder, &AudioRecorder::amplitudeChanged);
        await(recorder.start(quality(128000, 1), file(QStringLiteral("meter.m4a"))));
        recorder.setAmplitudeInterval(150ms);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(1500);
        const qint64 span = clock.elapsed();
        await(recorder.pause());
        QTest::qWait(400);
        const int beforePause = int(readings.size());
        await(recorder.stop());
        QVERIFY2(std::abs(beforePause - span / 150.0 - 400 / 150.0) <= 3, qPrintable(QString::number(beforePause)));
        // The first reading may fall before the first audio; the pause reads as silence.
        for (int i = 1; i < int(span / 150) - 1; ++i) {
            const double reading = readings.at(i).first().toDouble();
            if (std::isinf(dbfs))
                QVERIFY2(std::isinf(reading) && reading < 0, qPrintable(QString::number(reading)));
            else
                QVERIFY2(std::abs(reading - dbfs) < 1.0, qPrintable(QString::number(reading)));
        }
        QVERIFY(std::isinf(readings.last().first().toDouble()));
        const int afterStop = int(readings.size());
        QTest::qWait(400);
        QCOMPARE(readings.size(), afterStop);
    }

    // A kill leaves no chance to finish the file: what was written by then must still decode.
    void aTakeCutOffByAKillStillDecodes()
    {
        const QString path = file(QStringLiteral("killed.m4a"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAVORLY_TAKE_UNTIL_KILLED"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 40000, 20000); // some 2.5 s at 128 kbit/s
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        const Probe p = probe(path);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.channels, 1);
        QVERIFY2(p.duration > 1.5, qPrintable(QString::number(p.duration)));
    }

    // Run by hand: WAVORLY_LONG_TAKE_SECONDS=60 tst_audio_recorder longTakeKeepsMemoryFlat
    void longTakeKeepsMemoryFlat()
    {
        const int seconds = qEnvironmentVariableIntValue("WAVORLY_LONG_TAKE_SECONDS");
        if (seconds < 20)
            QSKIP("set WAVORLY_LONG_TAKE_SECONDS (20 or more) to run");
        FfmpegAudioRecorder recorder({sine});
        await(recorder.start(quality(256000, 2), file(QStringLiteral("long.m4a"))));
        recorder.setAmplitudeInterval(150ms);
        QTest::qWait(10000);
        const qint64 early = residentKiB();
        QTest::qWait((seconds - 10) * 1000);
        const qint64 late = residentKiB();
        const QString path = await(recorder.stop());
        qInfo("resident memory after 10 s: %lld KiB, after %d s: %lld KiB", early, seconds, late);
        QVERIFY(late - early < 2048);
        QVERIFY(std::abs(probe(path).duration - seconds) < 0.5);
    }
};


int main(int argc, char **argv)
{
    // The child of aTakeCutOffByAKillStillDecodes: records until it is killed.
    if (const QString path = qEnvironmentVariable("WAVORLY_TAKE_UNTIL_KILLED"); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        FfmpegAudioRecorder recorder({sine});
        QCoro::Task<void> take = recorder.start(quality(128000, 1), path);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestAudioRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_audio_recorder.moc"
