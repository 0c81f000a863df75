// Transport, position and volume against a real UPnP AV renderer (gmediarender), which answers those
// actions as a speaker does. Run through scripts/with-renderer, which starts it in a private network
// namespace and names its address and port.
#include "TestAwait.h"

#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace wavorly::sonos;
using wavorly::test::await;

namespace {

// Turns a clock such as "0:01:05" into 65 seconds. Text without exactly three colon-separated
// parts gives -1, which no real position can be, and a fraction of a second is dropped, so
// "0:00:20.5" gives 20.
int seconds(const QString &clock)
{
    const QStringList parts = clock.split(u':');
    return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].section(u'.', 0, 0).toInt() : -1;
}

// 30 s of a quiet 8 kHz mono tone as 16-bit PCM WAV.
bool writeTone(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // 8000 samples a second for 30 s make 240000 samples of two bytes, so the data chunk below
    // declares 480000 bytes and the RIFF header 480036.
    const quint32 rate = 8000, samples = rate * 30;
    QDataStream out(&file);
    // QDataStream writes big-endian unless told otherwise, while WAV fields are little-endian. The
    // tags go through writeRawData because the stream operators would add a length before them.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // The sign flips every 10 samples, so one period is 20 samples, a 400 Hz square wave.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16((i / 10) % 2 ? 300 : -300);
    return out.status() == QDataStream::Ok;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and these depend on it: seek and pause
// need the playback that playReportsPosition started. A skip in initTestCase skips them all.
class TestSonosRenderer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    SonosSpeaker *speaker_ = nullptr;
    QString uri_;

    QString transportState() { return await(speaker_->getCurrentTransportInfo()).value(QStringLiteral("current_transport_state")); }

    // Polls every 100 ms for about 5 s, since the renderer may answer an action before its state
    // has changed. It returns false instead of failing, so the caller's QVERIFY reports the line.
    bool waitForState(const QString &state)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (transportState() == state)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // An unreadable position comes back as -1, so the "at least" checks that use it keep polling
    // instead of passing.
    int position() { return seconds(await(speaker_->getCurrentTrackInfo()).position); }

private slots:
    void initTestCase()
    {
        const QString address = qEnvironmentVariable("WAVORLY_RENDERER_ADDRESS");
        if (address.isEmpty())
            QSKIP("run through scripts/with-renderer");
        QVERIFY(dir_.isValid());
        QVERIFY(writeTone(dir_.filePath(QStringLiteral("tone.wav"))));
        uri_ = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("tone.wav"))).toString();
        speaker_ = &SonosSpeaker::forIp(address);
        // Port and control paths must be set before the first action, or the requests would go to
        // the places a Sonos speaker uses.
        speaker_->setPort(quint16(qEnvironmentVariableIntValue("WAVORLY_RENDERER_PORT")));
        // A generic renderer's control paths are its own; actions and answers are the same.
        speaker_->avTransport().setControlUrl(QStringLiteral("/upnp/control/rendertransport1"));
        speaker_->renderingControl().setControlUrl(QStringLiteral("/upnp/control/rendercontrol1"));
    }

    void playReportsPosition()
    {
        QVERIFY(await(speaker_->playUri(false, uri_)));
        QVERIFY(waitForState(QStringLiteral("PLAYING")));
        // The renderer learns the length a moment after it starts playing.
        QTRY_COMPARE_WITH_TIMEOUT(await(speaker_->getCurrentTrackInfo()).duration, QStringLiteral("0:00:30"), 3000);
        const TrackInfo first = await(speaker_->getCurrentTrackInfo());
        QCOMPARE(first.uri, uri_);
        QCOMPARE(first.playlistPosition, QStringLiteral("1"));
        QCOMPARE(await(speaker_->getCurrentMediaInfo()).value(QStringLiteral("uri")), uri_);
        const int start = seconds(first.position);
        QTRY_VERIFY_WITH_TIMEOUT(position() >= start + 1, 4000); // real time under fakesink sync=true
    }

    void seekMovesThePosition()
    {
        await(speaker_->seek(QStringLiteral("0:00:20")));
        QTRY_VERIFY_WITH_TIMEOUT(position() >= 20, 3000);
        // The tone plays on while the test polls, so the check allows a few seconds past the
        // target.
        QVERIFY(position() < 25);
        QVERIFY_THROWS_EXCEPTION(ArgumentError, await(speaker_->seek(QStringLiteral("0:0:20"))));
    }

    void pauseHoldsThePosition()
    {
        await(speaker_->pause());
        QVERIFY(waitForState(QStringLiteral("PAUSED_PLAYBACK")));
        const int held = position();
        QTest::qWait(1200);
        // Only an advance fails here; 1.2 s of running playback would show as at least one second.
        QVERIFY(position() - held <= 0);
        await(speaker_->play());
        QVERIFY(waitForState(QStringLiteral("PLAYING")));
        QTRY_VERIFY_WITH_TIMEOUT(position() > held, 3000);
    }

    void stop()
    {
        await(speaker_->stop());
        QVERIFY(waitForState(QStringLiteral("STOPPED")));
    }

    void volume_data()
    {
        QTest::addColumn<int>("desired");
        QTest::addColumn<int>("read");
        QTest::newRow("in range") << 37 << 37;
        QTest::newRow("clamped high") << 130 << 100;
        QTest::newRow("clamped low") << -5 << 0;
    }
    void volume()
    {
        QFETCH(int, desired);
        QFETCH(int, read);
        await(speaker_->setVolume(desired));
        QCOMPARE(await(speaker_->volume()), read);
    }

    void faultFromTheRenderer()
    {
        // The expected warning has to be registered before the call that logs it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error sending command NoSuchAction: SonosUPnPException")));
        try {
            await(speaker_->avTransport().sendCommand(QStringLiteral("NoSuchAction"), {{QStringLiteral("InstanceID"), 0}}));
            QFAIL("no fault");
        } catch (const SonosUPnPException &error) {
            // Which error code a renderer picks is its own affair, so any text from the table of
            // known UPnP errors will do.
            QVERIFY2(Service::upnpErrors().values().contains(error.message()), qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSonosRenderer)
#include "tst_sonos_renderer.moc"
