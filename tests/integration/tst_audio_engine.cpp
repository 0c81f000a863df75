// The audio engine over the real libmpv (null audio output): live Icecast streams with their titles,
// playlist URLs (.m3u, .pls) that mpv expands into their entries, a local file's transport, refused URLs
// and connections, and teardown while playing.
#include "HttpRequestHead.h"
#include "IcecastFixture.h"
#include "audio/AudioEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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

// An http URL on 127.0.0.1 where nothing listens (port 1, as nothing here serves tcpmux): the
// connection is refused at once. Fixed, because playlists naming it are written once for all tests.
QUrl closedPortUrl(const QString &path)
{
    return QUrl(u"http://127.0.0.1:1"_s + path);
}

// Fixed answers on 127.0.0.1, one request per connection: playlists as stations publish them, and a
// short MP3 for a playlist entry that ends. Unknown paths answer 404.
class LoopbackFiles
{
public:
    bool start()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    buffers_.remove(socket);
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }

    void serve(const QByteArray &path, const QByteArray &contentType, const QByteArray &body)
    {
        answers_.insert(path, {contentType, body});
    }

    QUrl url(const QByteArray &path) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(server_.serverPort()).arg(QString::fromLatin1(path)));
    }

private:
    struct Answer
    {
        QByteArray contentType;
        QByteArray body;
    };

    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const auto request = wavorly::test::takeHttpRequest(buffer);
        if (!request && buffer.size() > MaxRequestBytes) {
            buffers_.remove(socket); // a request head this long is no player's
            socket->abort();
            return;
        }
        if (!request) return;
        buffers_.remove(socket);
        const QByteArray path = request->target.split('?').constFirst();
        const auto found = answers_.constFind(path);
        QByteArray reply;
        if (found == answers_.cend()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Type: " + found->contentType +
                    "\r\nContent-Length: " + QByteArray::number(found->body.size()) +
                    "\r\nConnection: close\r\n\r\n";
            if (request->method != "HEAD") reply += found->body;
        }
        socket->write(reply);
        socket->disconnectFromHost();
    }

    static constexpr qsizetype MaxRequestBytes = 16 * 1024;

    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

QByteArray m3u(const QList<QUrl> &entries)
{
    QByteArray text = "#EXTM3U\n";
    for (const QUrl &entry : entries)
        text += "#EXTINF:-1,Loopback FM\n" + entry.toEncoded() + "\n";
    return text;
}

QByteArray pls(const QList<QUrl> &entries)
{
    QByteArray text = "[playlist]\n";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        text +=
            "File" + n + "=" + entries[i].toEncoded() + "\nTitle" + n + "=Loopback FM\nLength" + n + "=-1\n";
    }
    return text + "NumberOfEntries=" + QByteArray::number(entries.size()) + "\nVersion=2\n";
}

// The states an engine went through, as recorded by a spy on stateChanged.
QList<AudioEngine::State> statesOf(const QSignalSpy &spy)
{
    QList<AudioEngine::State> states;
    for (const auto &arguments : spy)
        states << arguments.at(0).value<AudioEngine::State>();
    return states;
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

        // Playlists as stations publish them, naming the Icecast mount; Icecast serves "<mount>.m3u"
        // itself.
        QVERIFY(files_.start());
        const QUrl live = icecast_.mountUrl(u"/live"_s);
        files_.serve("/station.m3u", "audio/x-mpegurl", m3u({live}));
        files_.serve("/plain.m3u", "audio/mpegurl", live.toEncoded() + "\r\n");
        files_.serve("/station.pls", "audio/x-scpls", pls({live}));
        files_.serve("/mirrors.pls", "audio/x-scpls", pls({closedPortUrl(u"/live"_s), live}));
        QFile tone(filePath_);
        QVERIFY(tone.open(QIODevice::ReadOnly));
        files_.serve("/tone.mp3", "audio/mpeg", tone.readAll());
        files_.serve("/tone.m3u", "audio/x-mpegurl", m3u({files_.url("/tone.mp3")}));
        files_.serve("/tones.m3u", "audio/x-mpegurl",
                     m3u({files_.url("/tone.mp3"), files_.url("/tone.mp3?again")}));
        files_.serve("/dead.m3u", "audio/x-mpegurl", m3u({closedPortUrl(u"/live"_s)}));
        files_.serve("/dead.pls", "audio/x-scpls", pls({closedPortUrl(u"/a"_s), closedPortUrl(u"/b"_s)}));
        files_.serve("/empty.m3u", "audio/x-mpegurl", "#EXTM3U\n");
        // A station's playlist is outside input: it may not reach this computer's files or mpv's
        // special protocols, however it names them.
        files_.serve("/local-path.m3u", "audio/x-mpegurl", "#EXTM3U\n" + filePath_.toUtf8() + "\n");
        files_.serve("/local-url.m3u", "audio/x-mpegurl", m3u({QUrl::fromLocalFile(filePath_)}));
        files_.serve("/lavfi.m3u", "audio/x-mpegurl", "#EXTM3U\nav://lavfi:sine\n");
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

        // Read a few times a second: mpv's own reports came with every frame and every packet, each
        // one a wakeup of this thread.
        QSignalSpy positions(engine.get(), &AudioEngine::positionChanged);
        QSignalSpy durations(engine.get(), &AudioEngine::durationChanged);
        QTest::qWait(2000);
        QVERIFY2(positions.count() >= 4 && positions.count() <= 10, qPrintable(QString::number(positions.count())));
        QCOMPARE(durations.count(), 0);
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

    // mpv opens the playlist, ends that item with a redirect and plays its entry: the playlist's own
    // end is no end of playback, and the entry is what loads and plays.
    void playlistUrlPlaysItsEntry_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("icecast m3u") << icecast_.mountUrl(u"/live.m3u"_s);
        QTest::newRow("icecast m3u, ogg mount") << icecast_.mountUrl(u"/live.ogg.m3u"_s);
        QTest::newRow("extended m3u") << files_.url("/station.m3u");
        QTest::newRow("plain m3u") << files_.url("/plain.m3u");
        QTest::newRow("pls") << files_.url("/station.pls");
        // The first entry is refused: mpv goes on to the next, and that failure is no end either.
        QTest::newRow("pls, first entry unreachable") << files_.url("/mirrors.pls");
    }

    void playlistUrlPlaysItsEntry()
    {
        QFETCH(QUrl, url);
        const auto engine = makeEngine();
        QSignalSpy loaded(engine.get(), &AudioEngine::fileLoaded);
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QSignalSpy errors(engine.get(), &AudioEngine::errorOccurred);
        QSignalSpy states(engine.get(), &AudioEngine::stateChanged);
        QVERIFY(engine->open(url));
        // Playing, or whatever came instead: an end or an error is the failure, reported at once.
        QTRY_VERIFY_WITH_TIMEOUT(engine->state() == AudioEngine::State::Playing || !ends.isEmpty() ||
                                     !errors.isEmpty(),
                                 StartTimeoutMs);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(engine->state(), AudioEngine::State::Playing);
        QCOMPARE(loaded.count(), 1);
        for (const auto state : statesOf(states))
            QVERIFY2(state == AudioEngine::State::Loading || state == AudioEngine::State::Buffering ||
                         state == AudioEngine::State::Playing,
                     QMetaEnum::fromType<AudioEngine::State>().valueToKey(int(state)));
        QVERIFY(engine->isLive());

        // It goes on playing, and the entry's end is the end.
        QTest::qWait(500);
        QCOMPARE(engine->state(), AudioEngine::State::Playing);
        engine->stop();
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Stop);
        QTRY_COMPARE(engine->state(), AudioEngine::State::Idle);
        QCOMPARE(loaded.count(), 1);
    }

    // Each entry plays in turn; only the last one's end is the end.
    void playlistEntrysEndIsTheEnd_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("entries");
        QTest::newRow("one entry") << files_.url("/tone.m3u") << 1;
        QTest::newRow("two entries") << files_.url("/tones.m3u") << 2;
    }

    void playlistEntrysEndIsTheEnd()
    {
        QFETCH(QUrl, url);
        QFETCH(int, entries);
        const auto engine = makeEngine();
        QSignalSpy loaded(engine.get(), &AudioEngine::fileLoaded);
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QSignalSpy states(engine.get(), &AudioEngine::stateChanged);
        QVERIFY(engine->open(url));
        QTRY_VERIFY_WITH_TIMEOUT(engine->state() == AudioEngine::State::Playing || !ends.isEmpty(),
                                 StartTimeoutMs);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(engine->state(), AudioEngine::State::Playing);
        QCOMPARE(loaded.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, entries * 4000 + 4000);
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Eof);
        QCOMPARE(engine->state(), AudioEngine::State::Ended);
        QCOMPARE(loaded.count(), entries);
        // The end between two entries showed as loading the next, never as ended.
        const auto seen = statesOf(states);
        QCOMPARE(seen.indexOf(AudioEngine::State::Ended), seen.size() - 1);
        QVERIFY(!seen.contains(AudioEngine::State::Idle));
        QVERIFY(!seen.contains(AudioEngine::State::Error));
        QTest::qWait(300);
        QCOMPARE(ends.count(), 1);
    }

    // A playlist that gives nothing to play fails as a stream does: one end, an error, no hang.
    void playlistWithoutAPlayableEntryEndsWithAnError_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("m3u, entry unreachable") << files_.url("/dead.m3u");
        QTest::newRow("pls, every entry unreachable") << files_.url("/dead.pls");
        QTest::newRow("m3u without entries") << files_.url("/empty.m3u");
        QTest::newRow("m3u naming a local path") << files_.url("/local-path.m3u");
        QTest::newRow("m3u naming a file URL") << files_.url("/local-url.m3u");
        QTest::newRow("m3u naming a special protocol") << files_.url("/lavfi.m3u");
    }

    void playlistWithoutAPlayableEntryEndsWithAnError()
    {
        QFETCH(QUrl, url);
        const auto engine = makeEngine();
        QSignalSpy loaded(engine.get(), &AudioEngine::fileLoaded);
        QSignalSpy ends(engine.get(), &AudioEngine::endOfFile);
        QVERIFY(engine->open(url));
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 10000);
        qInfo("ended: %s", qPrintable(ends.first().at(1).toString()));
        QCOMPARE(ends.first().at(0).value<AudioEngine::EndReason>(), AudioEngine::EndReason::Error);
        QVERIFY(!ends.first().at(1).toString().isEmpty());
        QCOMPARE(engine->state(), AudioEngine::State::Error);
        QVERIFY(!engine->lastError().isEmpty());
        QCOMPARE(loaded.count(), 0);
        QTest::qWait(300);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(engine->state(), AudioEngine::State::Error);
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
    LoopbackFiles files_;
    QTemporaryDir dir_;
    QString filePath_;
};

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "tst_audio_engine.moc"
