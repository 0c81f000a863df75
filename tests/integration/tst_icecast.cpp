// Proves the Icecast fixture: a listener asking for ICY metadata gets it, title changes reach it in-band
// (UTF-8 intact), Ogg mounts carry no ICY metadata, and a stopped mount drops its listeners.
#include "IcecastFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using wavorly::test::IcecastFixture;

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000));
}

// Splits an ICY body: metaint audio bytes, one length byte (units of 16), that many metadata bytes, again.
class IcyDemuxer
{
public:
    explicit IcyDemuxer(qsizetype metaint) : metaint_(metaint), audioLeft_(metaint) {}

    // Returns the non-empty metadata blocks completed by these bytes.
    QList<QByteArray> feed(QByteArrayView bytes)
    {
        QList<QByteArray> blocks;
        qsizetype i = 0;
        while (i < bytes.size()) {
            if (audioLeft_ > 0) {
                const qsizetype take = std::min(audioLeft_, bytes.size() - i);
                i += take;
                audioLeft_ -= take;
            } else if (metaLeft_ < 0) {
                metaLeft_ = qsizetype(quint8(bytes[i++])) * 16;
                block_.clear();
                if (metaLeft_ == 0) {
                    metaLeft_ = -1;
                    audioLeft_ = metaint_;
                }
            } else {
                const qsizetype take = std::min(metaLeft_, bytes.size() - i);
                block_.append(bytes.sliced(i, take));
                i += take;
                metaLeft_ -= take;
                if (metaLeft_ == 0) {
                    blocks << block_;
                    metaLeft_ = -1;
                    audioLeft_ = metaint_;
                }
            }
        }
        return blocks;
    }

private:
    qsizetype metaint_;
    qsizetype audioLeft_;
    qsizetype metaLeft_ = -1;
    QByteArray block_;
};

// The value of StreamTitle='...'; a title may itself hold quotes, so it ends at the first "';".
std::optional<QString> streamTitle(const QByteArray &block)
{
    static const QByteArray key = "StreamTitle='";
    const qsizetype start = block.indexOf(key);
    if (start < 0) return std::nullopt;
    const qsizetype from = start + key.size();
    const qsizetype end = block.indexOf("';", from);
    if (end < 0) return std::nullopt;
    return QString::fromUtf8(block.sliced(from, end - from));
}

// A raw HTTP listener, so the test sees exactly the bytes and headers Icecast sends.
class Listener
{
public:
    bool open(const QUrl &url, QString *error)
    {
        const QDeadlineTimer deadline(5000);
        socket_.connectToHost(QHostAddress(url.host()), quint16(url.port()));
        if (!socket_.waitForConnected(remainingMs(deadline))) {
            *error = socket_.errorString();
            return false;
        }
        socket_.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() +
                      " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) +
                      "\r\nUser-Agent: wavorly-tests\r\nIcy-MetaData: 1\r\n\r\n");
        QByteArray data;
        qsizetype headEnd = -1;
        while ((headEnd = data.indexOf("\r\n\r\n")) < 0) {
            if (deadline.hasExpired() ||
                (!socket_.waitForReadyRead(remainingMs(deadline)) && !socket_.bytesAvailable())) {
                *error = u"no response head; got: "_s + QString::fromLatin1(data);
                return false;
            }
            data += socket_.readAll();
        }
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        status = statusLine.value(1).toInt();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        body_ = data.mid(headEnd + 4);
        return true;
    }

    // Body bytes until `done` holds for them, the stream ends or the deadline passes.
    QByteArray readBodyUntil(const std::function<bool(const QByteArray &)> &done,
                             const QDeadlineTimer &deadline)
    {
        while (!done(body_) && !deadline.hasExpired() && waitForBytes(deadline))
            body_ += socket_.readAll();
        return body_;
    }

    // The title of the next metadata block that carries one; nullopt if none came before the deadline.
    std::optional<QString> nextTitle(const QDeadlineTimer &deadline)
    {
        if (!demuxer_) {
            demuxer_.emplace(headers.value("icy-metaint").toLongLong());
            queue(demuxer_->feed(body_));
        }
        while (titles_.isEmpty() && !deadline.hasExpired() && waitForBytes(deadline))
            queue(demuxer_->feed(socket_.readAll()));
        if (titles_.isEmpty()) return std::nullopt;
        return titles_.takeFirst();
    }

    // True once the server has closed the connection.
    bool waitForClose(const QDeadlineTimer &deadline)
    {
        while (!deadline.hasExpired() && waitForBytes(deadline))
            socket_.readAll();
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

    int status = 0;
    QMap<QByteArray, QByteArray> headers;

private:
    bool waitForBytes(const QDeadlineTimer &deadline)
    {
        return socket_.bytesAvailable() > 0 || socket_.waitForReadyRead(remainingMs(deadline));
    }

    void queue(const QList<QByteArray> &blocks)
    {
        for (const QByteArray &block : blocks) {
            if (const auto title = streamTitle(block)) titles_ << *title;
        }
    }

    QTcpSocket socket_;
    QByteArray body_;
    std::optional<IcyDemuxer> demuxer_;
    QStringList titles_;
};

const QString OggTitle = u"Ogg Sine – Ünïcode"_s;

} // namespace

class TestIcecast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startOggMount(u"/live.ogg"_s, OggTitle), qPrintable(icecast_.lastError()));
    }

    void titleChangeReachesIcyListener_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("ascii") << u"Night Drive"_s;
        // Each of these would be cut or altered if it reached the query string unencoded.
        QTest::newRow("query characters") << u"Don't Stop: AC/DC & Friends 100% + more #1"_s;
        QTest::newRow("utf-8") << u"Café Tacvba - Déjà Vu"_s;
    }

    void titleChangeReachesIcyListener()
    {
        QFETCH(QString, title);
        Listener listener;
        QString error;
        QVERIFY2(listener.open(icecast_.mountUrl(u"/live"_s), &error), qPrintable(error));
        QCOMPARE(listener.status, 200);
        QCOMPARE(listener.headers.value("content-type"), QByteArray("audio/mpeg"));
        QCOMPARE(listener.headers.value("icy-metaint").toInt(), IcecastFixture::MetadataInterval);

        QVERIFY2(icecast_.setTitle(u"/live"_s, title), qPrintable(icecast_.lastError()));

        // A block already on its way may still carry the previous title.
        const QDeadlineTimer deadline(5000);
        QStringList seen;
        while (!deadline.hasExpired() && (seen.isEmpty() || seen.last() != title)) {
            if (const auto next = listener.nextTitle(deadline)) seen << *next;
        }
        QCOMPARE(seen.isEmpty() ? u"(no title)"_s : seen.last(), title);
    }

    void oggMountCarriesNoIcyMetadata()
    {
        Listener listener;
        QString error;
        QVERIFY2(listener.open(icecast_.mountUrl(u"/live.ogg"_s), &error), qPrintable(error));
        QCOMPARE(listener.status, 200);
        QVERIFY2(listener.headers.value("content-type").startsWith("application/ogg"),
                 listener.headers.value("content-type").constData());
        QVERIFY(!listener.headers.contains("icy-metaint"));

        // The title travels in the Vorbis comment header, which Icecast replays to each new listener.
        const QByteArray comment = "title=" + OggTitle.toUtf8().toLower();
        const QByteArray body = listener.readBodyUntil(
            [&](const QByteArray &bytes) { return bytes.toLower().contains(comment); }, QDeadlineTimer(5000));
        QVERIFY(body.startsWith("OggS"));
        QVERIFY2(body.toLower().contains(comment), "no title comment");
    }

    void stoppedMountDropsListenerAndCanRestart()
    {
        const QString mount = u"/drop"_s;
        QVERIFY2(icecast_.startMp3Mount(mount), qPrintable(icecast_.lastError()));
        Listener listener;
        QString error;
        QVERIFY2(listener.open(icecast_.mountUrl(mount), &error), qPrintable(error));
        QCOMPARE(listener.status, 200);
        QVERIFY(!listener
                     .readBodyUntil([](const QByteArray &bytes) { return !bytes.isEmpty(); },
                                    QDeadlineTimer(5000))
                     .isEmpty());

        QVERIFY2(icecast_.stopMount(mount), qPrintable(icecast_.lastError()));
        QVERIFY(listener.waitForClose(QDeadlineTimer(5000)));

        QVERIFY2(icecast_.startMp3Mount(mount), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.setTitle(mount, u"Back"_s), qPrintable(icecast_.lastError()));
    }

    // The long wait for a cold ffmpeg start must not hold up a source that Icecast refuses: its ffmpeg
    // exits, and the fixture says so at once, in ffmpeg's words.
    void refusedSourceFailsAtOnceWithItsReason()
    {
        const QString mount = u"/taken"_s;
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-re"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                  u"sine=frequency=330:sample_rate=44100"_s, u"-c:a"_s, u"libmp3lame"_s,
                                  u"-content_type"_s, u"audio/mpeg"_s, u"-f"_s, u"mp3"_s,
                                  u"icecast://source:%1@127.0.0.1:%2%3"_s.arg(icecast_.sourcePassword())
                                      .arg(icecast_.port())
                                      .arg(mount)});
        QVERIFY(other.waitForStarted(5000));
        // Icecast's mount list shows a source whoever feeds it.
        QVERIFY2(icecast_.waitForSource(mount), qPrintable(icecast_.lastError()));

        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!icecast_.startMp3Mount(mount));
        const QString error = icecast_.lastError();
        QVERIFY2(error.contains(u"exited"_s) && error.contains(u"403"_s), qPrintable(error));
        QVERIFY2(elapsed.elapsed() < IcecastFixture::SourceConnectTimeout.count() / 2, qPrintable(error));
        // The refused start left the other source alone.
        QVERIFY2(icecast_.waitForMount(mount), qPrintable(icecast_.lastError()));
        other.kill();
        other.waitForFinished(3000);
    }


private:
    IcecastFixture icecast_;
};

QTEST_GUILESS_MAIN(TestIcecast)
#include "tst_icecast.moc"
