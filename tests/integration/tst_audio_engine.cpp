// The audio engine over the real libmpv (null audio output): live Icecast streams with their titles,
// a local file's transport, refused URLs and connections, and teardown while playing.
#include "IcecastFixture.h"
#include "audio/AudioEngine.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using wavorly::AudioEngine;
using wavorly::test::IcecastFixture;

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int TitleTimeoutMs = 5000;

std::unique_ptr<AudioEngine> makeEngine()
{
    return std::make_unique<AudioEngine>(AudioEngine::Options{u"null"_s});
}

} // namespace

class TestAudioEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/live"_s), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(IcecastFixture::Latin1Mount.toString()),
                 qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startOggMount(u"/live.ogg"_s, u"Ogg Title - Déjà Vu"_s),
                 qPrintable(icecast_.lastError()));

        QVERIFY(dir_.isValid());
        filePath_ = dir_.filePath(u"tone.mp3"_s);
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s,
                     {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                      u"sine=frequency=440:duration=3"_s, u"-c:a"_s, u"libmp3lame"_s, filePath_});
        QVERIFY(ffmpeg.waitForFinished(10000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        const auto engine = makeEngine();
        QVERIFY2(engine->isValid(), qPrintable(engine->initError()));
        QCOMPARE(engine->state(), AudioEngine::State::Idle);
    }

    void liveMp3PlaysWithoutDuration()
    {
        const auto engine = makeEngine();
        QSignalSpy loaded(engine.get(), &AudioEngine::fileLoaded);
        QVERIFY(engine->open(icecast_.mountUrl(u"/live"_s)));
        QCOMPARE(engine->state(), AudioEngine::State::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        QCOMPARE(loaded.count(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(engine->position().has_value(), 2000);
        const double start = *engine->position();
        QTRY_VERIFY_WITH_TIMEOUT(engine->position().value_or(0) > start + 0.5, 3000);
        QVERIFY(engine->isLive());
        QVERIFY(!engine->duration().has_value());
    }

    void icyTitleFollowsTheStation_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << u"/live"_s << u"Night Drive - Loopback Sessions"_s
                               << QByteArray("Night Drive - Loopback Sessions");
        QTest::newRow("utf-8") << u"/live"_s << u"Café Tacvba - Déjà Vu"_s
                               << QByteArray("Caf\xc3\xa9 Tacvba - D\xc3\xa9j\xc3\xa0 Vu");
        // The station sends Latin-1; libmpv must hand over those bytes, not a repaired or UTF-8 form.
        QTest::newRow("latin-1") << IcecastFixture::Latin1Mount.toString() << u"Café Tacvba - Déjà Vu"_s
                                 << QByteArray("Caf\xe9 Tacvba - D\xe9j\xe0 Vu");
    }

    void icyTitleFollowsTheStation()
    {
        QFETCH(QString, mount);
        QFETCH(QString, title);
        QFETCH(QByteArray, bytes);
        QVERIFY2(icecast_.setTitle(mount, u"Before"_s), qPrintable(icecast_.lastError()));

        const auto engine = makeEngine();
        QSignalSpy titles(engine.get(), &AudioEngine::icyTitleChanged);
        QVERIFY(engine->open(icecast_.mountUrl(mount)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->icyTitle(), QByteArray("Before"), StartTimeoutMs);

        QVERIFY2(icecast_.setTitle(mount, title), qPrintable(icecast_.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(engine->icyTitle(), bytes, TitleTimeoutMs);
        QCOMPARE(titles.last().at(0).toByteArray(), bytes);
        QCOMPARE(engine->state(), AudioEngine::State::Playing);
    }

    void oggMountPlaysWithItsInBandTitle()
    {
        const auto engine = makeEngine();
        QVERIFY(engine->open(icecast_.mountUrl(u"/live.ogg"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        // A Vorbis comment is not ICY metadata: the title shows only as the media title.
        QTRY_COMPARE_WITH_TIMEOUT(engine->mediaTitle(), u"Ogg Title - Déjà Vu"_s, TitleTimeoutMs);
        QVERIFY(engine->icyTitle().isEmpty());
        QVERIFY(!engine->duration().has_value());
    }

    void localFileSeeksPausesAndEnds()
    {
        const auto engine = makeEngine();
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QVERIFY(engine->open(QUrl::fromLocalFile(filePath_)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        QTRY_VERIFY(engine->duration().has_value());
        QVERIFY(!engine->isLive());
        QVERIFY2(qAbs(*engine->duration() - 3.0) < 0.1, qPrintable(QString::number(*engine->duration())));

        engine->pause();
        QTRY_COMPARE(engine->state(), AudioEngine::State::Paused);
        engine->seek(2.0);
        // mpv reports the target at once, then the target less what it pre-buffered for the output.
        const auto nearTarget = [&] { return qAbs(engine->position().value_or(-1) - 2.0) < 0.25; };
        QTRY_VERIFY(nearTarget());
        QTest::qWait(300);
        QVERIFY2(nearTarget(), qPrintable(QString::number(engine->position().value_or(-1))));
        QCOMPARE(engine->state(), AudioEngine::State::Paused);

        engine->play();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 3000);
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Eof);
        QCOMPARE(engine->state(), AudioEngine::State::Ended);
    }

    void stopEndsWithReasonStop()
    {
        const auto engine = makeEngine();
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QVERIFY(engine->open(QUrl::fromLocalFile(filePath_)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        engine->stop();
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Stop);
        QTRY_COMPARE(engine->state(), AudioEngine::State::Idle);
    }

    void loopOneRepeatsTheFile()
    {
        const auto engine = makeEngine();
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        engine->setLoopMode(AudioEngine::LoopMode::One);
        QVERIFY(engine->open(QUrl::fromLocalFile(filePath_)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        engine->seek(2.5);
        QTRY_VERIFY(engine->position().value_or(0) > 2.4);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position().value_or(3) < 0.5, 3000);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(engine->state(), AudioEngine::State::Playing);
    }

    void openReplacesTheCurrentItemQuietly()
    {
        const auto engine = makeEngine();
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QVERIFY(engine->open(QUrl::fromLocalFile(filePath_)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        QVERIFY(engine->open(icecast_.mountUrl(u"/live"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        QVERIFY(engine->isLive());
        QCOMPARE(ends.count(), 0);

        // Opens in quick succession: mpv may drop the first before it ever starts; the last one plays
        // and nothing of the first is reported.
        QSignalSpy loaded(engine.get(), &AudioEngine::fileLoaded);
        QVERIFY(engine->open(QUrl::fromLocalFile(filePath_)));
        QVERIFY(engine->open(icecast_.mountUrl(u"/live"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        QVERIFY(engine->isLive());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(ends.count(), 0);
    }

    void refusedUrlsNeverReachMpv_data()
    {
        QTest::addColumn<QUrl>("url");
        for (const char *url : {"lavfi://sine", "av://lavfi:sine", "edl://%2Fetc%2Fpasswd", "ytdl://x",
                                "memory://abc", "ftp://127.0.0.1/x", "relative/path.mp3", "file:lavfi://sine",
                                "file:tone.mp3", "http:///nohost"})
            QTest::newRow(url) << QUrl(QString::fromLatin1(url));
    }

    void refusedUrlsNeverReachMpv()
    {
        QFETCH(QUrl, url);
        const auto engine = makeEngine();
        QSignalSpy errors(engine.get(), &AudioEngine::errorOccurred);
        QSignalSpy states(engine.get(), &AudioEngine::stateChanged);
        QVERIFY(!engine->open(url));
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().at(0).toString().contains(u"refused"_s));
        QTest::qWait(200);
        QCOMPARE(states.count(), 0);
        QCOMPARE(engine->state(), AudioEngine::State::Idle);
    }

    void refusedConnectionEndsWithAnError()
    {
        quint16 port = 0;
        {
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
        }
        const auto engine = makeEngine();
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(engine->open(QUrl(u"http://127.0.0.1:%1/live"_s.arg(port))));
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 10000);
        qInfo("refused connection ended after %lld ms: %s", clock.elapsed(),
              qPrintable(ends.first().at(1).toString()));
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Error);
        QVERIFY(!ends.first().at(1).toString().isEmpty());
        QCOMPARE(engine->state(), AudioEngine::State::Error);
    }

    void destroyingWhileBusyIsClean_data()
    {
        QTest::addColumn<bool>("waitForPlaying");
        QTest::newRow("loading") << false;
        QTest::newRow("playing") << true;
    }

    void destroyingWhileBusyIsClean()
    {
        QFETCH(bool, waitForPlaying);
        auto engine = makeEngine();
        QVERIFY(engine->open(icecast_.mountUrl(u"/live"_s)));
        if (waitForPlaying)
            QTRY_COMPARE_WITH_TIMEOUT(engine->state(), AudioEngine::State::Playing, StartTimeoutMs);
        engine.reset();
        // Wakeups posted before the teardown must find nothing to run.
        QTest::qWait(100);
    }

private:
    IcecastFixture icecast_;
    QTemporaryDir dir_;
    QString filePath_;
};

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "tst_audio_engine.moc"
