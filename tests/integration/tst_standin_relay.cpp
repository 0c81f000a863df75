// The stand-in's live-radio relay against a real Icecast fed by ffmpeg: HLS sessions made by a real
// ffmpeg, titles from Icecast's status document, the plain stream relay with its ICY framing, the
// stall and gone controls, idle ends, and no encoder left behind.
#include "IcecastFixture.h"
#include "StandinRelay.h"
#include "StandinServer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace wavorly::test;

namespace {

constexpr int CallTimeoutMs = 30000;
const QByteArray Bearer = "Bearer tok-1";

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000));
}

// One HTTP exchange over a plain socket, so the test sees the status, headers and bytes as sent.
class Call
{
public:
    Call(quint16 port, const QByteArray &method, const QByteArray &target, const RawHeaders &headers = {},
         const QByteArray &body = {})
    {
        socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket_->waitForConnected(5000)) return;
        QByteArray request = method + ' ' + target +
                             " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                             "\r\nConnection: close\r\n";
        for (const auto &[name, value] : headers)
            request += name + ": " + value + "\r\n";
        if (!body.isEmpty() || method == "POST" || method == "PUT")
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        socket_->write(request + "\r\n" + body);
    }

    // Waits for the head; false when none came.
    bool readHead(const QDeadlineTimer &deadline = QDeadlineTimer(CallTimeoutMs))
    {
        qsizetype end = -1;
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (!waitForBytes(deadline)) return false;
            buffer_ += socket_->readAll();
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        status = lines.value(0).trimmed().split(' ').value(1).toInt();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        body = buffer_.mid(end + 4);
        buffer_.clear();
        return true;
    }

    // The whole answer: by its Content-Length, else until the server closes.
    bool finish(const QDeadlineTimer &deadline = QDeadlineTimer(CallTimeoutMs))
    {
        if (!status && !readHead(deadline)) return false;
        const auto length = header("content-length");
        while (!length || body.size() < length->toLongLong()) {
            if (!waitForBytes(deadline)) return !length;
            body += socket_->readAll();
        }
        return true;
    }

    // Body bytes until there are at least `count`.
    bool readBody(qsizetype count, const QDeadlineTimer &deadline = QDeadlineTimer(10000))
    {
        while (body.size() < count) {
            if (!waitForBytes(deadline)) return false;
            body += socket_->readAll();
        }
        return true;
    }

    std::optional<QByteArray> header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    void abort() { socket_->abort(); }

    int status = 0;
    RawHeaders headers;
    QByteArray body;

private:
    bool waitForBytes(const QDeadlineTimer &deadline)
    {
        return socket_->bytesAvailable() > 0 ||
               (socket_->state() == QAbstractSocket::ConnectedState &&
                socket_->waitForReadyRead(remainingMs(deadline)) && socket_->bytesAvailable() > 0);
    }

    std::unique_ptr<QTcpSocket> socket_ = std::make_unique<QTcpSocket>();
    QByteArray buffer_;
};

Call call(quint16 port, const QByteArray &method, const QByteArray &target, const RawHeaders &headers = {},
          const QByteArray &body = {})
{
    Call c(port, method, target, headers, body);
    c.finish();
    return c;
}

QByteArray startBody(const QString &url)
{
    return QJsonDocument(QJsonObject{{u"url"_s, url}}).toJson(QJsonDocument::Compact);
}

QByteArray pathOf(const QString &url)
{
    return QUrl(url).path(QUrl::FullyEncoded).toUtf8();
}

QStringList segmentsOf(const QByteArray &playlist)
{
    QStringList out;
    for (const QByteArray &line : playlist.split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#')) out << QString::fromUtf8(line.trimmed());
    return out;
}

// ffmpeg HLS encoders started by this process (the encoders feeding Icecast write no HLS); -1 without pgrep.
int hlsEncoders()
{
    QProcess pgrep;
    // "[-]f hls" finds "-f hls" without finding pgrep's own arguments.
    pgrep.start(u"pgrep"_s, {u"-P"_s, QString::number(::getpid()), u"-f"_s, u"[-]f hls"_s});
    if (!pgrep.waitForFinished(5000)) return -1;
    const QList<QByteArray> lines = pgrep.readAllStandardOutput().split('\n');
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [](const QByteArray &line) { return !line.trimmed().isEmpty(); }));
}

} // namespace

class TestStandinRelay : public QObject
{
    Q_OBJECT

    IcecastFixture icecast_;
    StandinServer server_;
    std::optional<StandinRelay> relay_;
    QString liveUrl_;
    QString directUrl_;
    QString liveKey_;

    quint16 port() const { return server_.port(); }

    QString nowPlayingTitle(const QString &key, const QByteArray &query = {})
    {
        const Call c = call(port(), "GET", "/api/radio/hls/" + key.toLatin1() + "/now-playing" + query);
        return c.status == 200 ? c.json().value(u"title"_s).toString() : u"<status %1>"_s.arg(c.status);
    }

    int icecastListeners(const QString &mountUrl)
    {
        const Call c = call(icecast_.port(), "GET", "/status-json.xsl");
        const QJsonValue sources = c.json().value(u"icestats"_s).toObject().value(u"source"_s);
        const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
        for (const QJsonValue &source : list)
            if (QUrl(source[u"listenurl"_s].toString()).path() == QUrl(mountUrl).path())
                return source[u"listeners"_s].toInt();
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/live"_s), qPrintable(icecast_.lastError()));
        QVERIFY2(icecast_.startMp3Mount(u"/direct"_s), qPrintable(icecast_.lastError()));
        liveUrl_ = icecast_.mountUrl(u"/live"_s).toString();
        directUrl_ = icecast_.mountUrl(u"/direct"_s).toString();
        relay_ = installRelayRoutes(server_);
        QVERIFY(server_.start());
    }

    void cleanupTestCase()
    {
        server_.stop();
        QCOMPARE(hlsEncoders(), 0);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("withBearer");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        const auto start = [](const char *url) { return startBody(QString::fromUtf8(url)); };
        QTest::newRow("start without a token") << QByteArray("POST") << QByteArray("/api/radio/hls/start")
                                               << false << start("http://127.0.0.1:9/live") << 401;
        QTest::newRow("start off loopback") << QByteArray("POST") << QByteArray("/api/radio/hls/start")
                                            << true << start("http://192.0.2.7/live") << 400;
        // A name is refused without a look-up, whatever it would resolve to.
        QTest::newRow("start by host name") << QByteArray("POST") << QByteArray("/api/radio/hls/start")
                                            << true << start("http://radio.invalid/live") << 400;
        QTest::newRow("start with loopback user info")
            << QByteArray("POST") << QByteArray("/api/radio/hls/start") << true
            << start("http://127.0.0.1@192.0.2.7/live") << 400;
        QTest::newRow("start not http") << QByteArray("POST") << QByteArray("/api/radio/hls/start") << true
                                        << start("file:///etc/passwd") << 400;
        QTest::newRow("start without a url")
            << QByteArray("POST") << QByteArray("/api/radio/hls/start") << true << QByteArray("{}") << 400;
        QTest::newRow("keepalive of an unknown key")
            << QByteArray("POST") << QByteArray("/api/radio/hls/0123456789abcdef/keepalive") << true
            << QByteArray() << 404;
        QTest::newRow("playlist of an unknown key")
            << QByteArray("GET") << QByteArray("/api/radio/hls/0123456789abcdef/index.m3u8") << false
            << QByteArray() << 404;
        QTest::newRow("now playing of an unknown key")
            << QByteArray("GET") << QByteArray("/api/radio/hls/0123456789abcdef/now-playing") << false
            << QByteArray() << 404;
        QTest::newRow("relay without a session")
            << QByteArray("GET") << QByteArray("/api/radio/relay?url=http%3A%2F%2F127.0.0.1%3A9%2Flive")
            << true << QByteArray() << 401;
        QTest::newRow("relay off loopback")
            << QByteArray("GET") << QByteArray("/api/radio/relay?url=http%3A%2F%2F192.0.2.7%2Flive&session=s")
            << false << QByteArray() << 400;
        QTest::newRow("relay not http")
            << QByteArray("GET") << QByteArray("/api/radio/relay?url=file%3A%2F%2F%2Fetc%2Fpasswd&session=s")
            << false << QByteArray() << 400;
        QTest::newRow("podcast now playing without a token")
            << QByteArray("PUT") << QByteArray("/api/podcasts/now-playing") << false
            << QByteArray("{\"episode_id\":\"e1\"}") << 401;
    }

    void refused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(bool, withBearer);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        RawHeaders headers;
        if (withBearer) headers.append({QByteArray("Authorization"), Bearer});
        const Call c = call(port(), method, target, headers, body);
        QCOMPARE(c.status, status);
        // Nothing refused gets as far as an encoder.
        QVERIFY(relay_->sessions().isEmpty());
    }

    void hlsSessionServesAGrowingPlaylist()
    {
        const Call started =
            call(port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}}, startBody(liveUrl_));
        QCOMPARE(started.status, 200);
        const QJsonObject answer = started.json();
        liveKey_ = answer[u"stationKey"_s].toString();
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(u"[0-9a-f]{16}"_s)).match(liveKey_).hasMatch());
        QCOMPARE(liveKey_, StandinRelay::keyFor(liveUrl_));
        const QString base = server_.baseUrl() + u"/api/radio/hls/"_s + liveKey_;
        QCOMPARE(answer[u"playlistUrl"_s].toString(), base + u"/index.m3u8"_s);
        QCOMPARE(answer[u"nowPlayingUrl"_s].toString(), base + u"/now-playing"_s);
        QCOMPARE(relay_->upstreamUrl(liveKey_), std::optional<QString>(liveUrl_));

        // The player fetches without a token.
        const QByteArray playlistPath = pathOf(answer[u"playlistUrl"_s].toString());
        const Call first = call(port(), "GET", playlistPath);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.header("content-type"), std::optional<QByteArray>("application/vnd.apple.mpegurl"));
        QVERIFY2(first.body.startsWith("#EXTM3U"), first.body.constData());
        const QStringList before = segmentsOf(first.body);
        QVERIFY(!before.isEmpty());

        QStringList after;
        QTRY_VERIFY_WITH_TIMEOUT((after = segmentsOf(call(port(), "GET", playlistPath).body),
                                  !after.isEmpty() && !before.contains(after.last())),
                                 6000);

        const Call segment =
            call(port(), "GET", "/api/radio/hls/" + liveKey_.toLatin1() + '/' + after.last().toLatin1());
        QCOMPARE(segment.status, 200);
        QCOMPARE(segment.header("content-type"), std::optional<QByteArray>("video/mp2t"));
        QVERIFY(segment.body.size() > 188);
        QCOMPARE(quint8(segment.body.at(0)), quint8(0x47)); // an MPEG-TS packet's sync byte

        QCOMPARE(call(port(), "POST", "/api/radio/hls/" + liveKey_.toLatin1() + "/keepalive").status, 204);

        // The same station again is the same session: its playlist carries on rather than starting over.
        const Call again =
            call(port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}}, startBody(liveUrl_));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json()[u"stationKey"_s].toString(), liveKey_);
        QCOMPARE(relay_->sessions().size(), 1);
        QVERIFY(segmentsOf(call(port(), "GET", playlistPath).body).contains(after.last()));
    }

    void segmentNamesStayInTheirFolder_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("parent") << QByteArray("../index.m3u8");
        QTest::newRow("encoded parent") << QByteArray("..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("absolute") << QByteArray("%2Fetc%2Fpasswd");
        QTest::newRow("not a segment") << QByteArray("seg00000.ts.tmp");
        QTest::newRow("no such segment") << QByteArray("seg99999.ts");
    }

    void segmentNamesStayInTheirFolder()
    {
        QFETCH(QByteArray, name);
        QVERIFY2(!liveKey_.isEmpty(), "needs the session of hlsSessionServesAGrowingPlaylist");
        QCOMPARE(call(port(), "GET", "/api/radio/hls/" + liveKey_.toLatin1() + '/' + name).status, 404);
    }

    void nowPlayingFollowsTheUpstreamTitle()
    {
        QVERIFY2(!liveKey_.isEmpty(), "needs the session of hlsSessionServesAGrowingPlaylist");
        for (const QString &title : {u"First Song"_s, u"Café Tacvba - Déjà Vu"_s}) {
            QVERIFY2(icecast_.setTitle(u"/live"_s, title), qPrintable(icecast_.lastError()));
            QTRY_COMPARE_WITH_TIMEOUT(nowPlayingTitle(liveKey_, "?t=12"), title, 5000);
        }
        const Call c = call(port(), "GET", "/api/radio/hls/" + liveKey_.toLatin1() + "/now-playing");
        QCOMPARE(c.json()[u"source"_s].toString(), u"icy"_s);

        // A test's own document wins until it is cleared.
        const QByteArray given = "{\"source\":\"icy\",\"title\":\"Given\",\"artist\":\"Test\"}";
        relay_->setNowPlaying(liveKey_, given);
        QCOMPARE(call(port(), "GET", "/api/radio/hls/" + liveKey_.toLatin1() + "/now-playing").body, given);
        relay_->setNowPlaying(liveKey_, {});
        QCOMPARE(nowPlayingTitle(liveKey_), u"Café Tacvba - Déjà Vu"_s);
    }

    void streamRelay_data()
    {
        QTest::addColumn<bool>("askForMetadata");
        QTest::newRow("with ICY metadata") << true;
        QTest::newRow("without ICY metadata") << false;
    }

    void streamRelay()
    {
        QFETCH(bool, askForMetadata);
        const QString title = u"Relayed Title"_s;
        QVERIFY2(icecast_.setTitle(u"/direct"_s, title), qPrintable(icecast_.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(icecastListeners(directUrl_), 0, 5000);

        RawHeaders headers;
        if (askForMetadata) headers.append({QByteArray("Icy-MetaData"), QByteArray("1")});
        const QByteArray target =
            "/api/radio/relay?url=" + QUrl::toPercentEncoding(directUrl_) + "&session=s-1&sid=r-1";
        Call relay(port(), "GET", target, headers);
        QVERIFY(relay.readHead());
        QCOMPARE(relay.status, 200);
        QCOMPARE(relay.header("content-type"), std::optional<QByteArray>("audio/mpeg"));
        QVERIFY(!relay.header("content-length"));
        QVERIFY(relay.header("icy-pub"));
        if (!askForMetadata) {
            QVERIFY(!relay.header("icy-metaint"));
            QVERIFY(relay.readBody(IcecastFixture::MetadataInterval));
        } else {
            QCOMPARE(relay.header("icy-metaint"),
                     std::optional<QByteArray>(QByteArray::number(IcecastFixture::MetadataInterval)));
            // The framing arrives intact: after metaint audio bytes, a length byte and the title.
            const qsizetype at = IcecastFixture::MetadataInterval;
            QVERIFY(relay.readBody(at + 1));
            const qsizetype length = quint8(relay.body.at(at)) * 16;
            QVERIFY(length > 0);
            QVERIFY(relay.readBody(at + 1 + length));
            QVERIFY2(relay.body.mid(at + 1, length).startsWith("StreamTitle='" + title.toUtf8() + "';"),
                     relay.body.mid(at + 1, length).constData());
        }
        QCOMPARE(icecastListeners(directUrl_), 1);

        // The client goes away, so does the relay's own listener.
        relay.abort();
        QTRY_COMPARE_WITH_TIMEOUT(icecastListeners(directUrl_), 0, 5000);
    }

    void upstreamFailures()
    {
        // Nothing listens on port 9: the encoder gives up at once and so does the start.
        const Call start = call(port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}},
                                startBody(u"http://127.0.0.1:9/live"_s));
        QCOMPARE(start.status, 502);
        QCOMPARE(start.header("content-type"), std::optional<QByteArray>("text/plain"));
        QVERIFY(!start.body.isEmpty());
        QVERIFY(!relay_->session(StandinRelay::keyFor(u"http://127.0.0.1:9/live"_s)));

        const QString missing = icecast_.mountUrl(u"/no-such-mount"_s).toString();
        Call relay(port(), "GET",
                   "/api/radio/relay?url=" + QUrl::toPercentEncoding(missing) + "&session=s-1");
        QVERIFY(relay.readHead());
        QCOMPARE(relay.status, 404);
        const Call unreachable =
            call(port(), "GET", "/api/radio/relay?url=http%3A%2F%2F127.0.0.1%3A9%2Flive&session=s-1");
        QCOMPARE(unreachable.status, 502);
    }

    void frozenSessionStallsAndRecovers()
    {
        QVERIFY2(!liveKey_.isEmpty(), "needs the session of hlsSessionServesAGrowingPlaylist");
        const QByteArray playlistPath = "/api/radio/hls/" + liveKey_.toLatin1() + "/index.m3u8";
        QVERIFY(relay_->freezeSession(liveKey_));
        QCOMPARE(relay_->session(liveKey_)->alive, false);
        const QByteArray frozen = call(port(), "GET", playlistPath).body;
        QVERIFY(!segmentsOf(frozen).isEmpty());
        // Longer than a segment: a running encoder would have added one by now.
        QTest::qWait(3000);
        const Call later = call(port(), "GET", playlistPath);
        QCOMPARE(later.status, 200);
        QCOMPARE(later.body, frozen);
        QCOMPARE(call(port(), "POST", "/api/radio/hls/" + liveKey_.toLatin1() + "/keepalive").status, 204);

        // Starting the station again restarts its encoder.
        const Call again =
            call(port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}}, startBody(liveUrl_));
        QCOMPARE(again.status, 200);
        QCOMPARE(relay_->session(liveKey_)->alive, true);
        QVERIFY(call(port(), "GET", playlistPath).body != frozen);
    }

    void droppedSessionIsGone()
    {
        QVERIFY2(!liveKey_.isEmpty(), "needs the session of hlsSessionServesAGrowingPlaylist");
        const QByteArray base = "/api/radio/hls/" + liveKey_.toLatin1();
        const QString segment = segmentsOf(call(port(), "GET", base + "/index.m3u8").body).value(0);
        QVERIFY(!segment.isEmpty());
        QVERIFY(relay_->dropSession(liveKey_));
        QVERIFY(!relay_->freezeSession(liveKey_));
        QCOMPARE(call(port(), "GET", base + "/index.m3u8").status, 404);
        QCOMPARE(call(port(), "GET", base + '/' + segment.toLatin1()).status, 404);
        QCOMPARE(call(port(), "POST", base + "/keepalive").status, 404);
        QVERIFY(relay_->sessions().isEmpty());
        QCOMPARE(relay_->upstreamUrl(liveKey_), std::optional<QString>(liveUrl_));
        QCOMPARE(hlsEncoders(), 0);
    }

    void idleSessionsEndAndStopEndsTheRest()
    {
        QCOMPARE(hlsEncoders(), 0);
        StandinServer server;
        RelayOptions options;
        options.idleTimeout = std::chrono::milliseconds(3000);
        StandinRelay relay = installRelayRoutes(server, options);
        QVERIFY(server.start());
        const auto keepalive = [&server](const QString &key) {
            return call(server.port(), "POST", "/api/radio/hls/" + key.toLatin1() + "/keepalive").status;
        };

        // Two starts at once, and while they wait for their playlists other requests are answered.
        Call first(server.port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}},
                   startBody(liveUrl_));
        Call second(server.port(), "POST", "/api/radio/hls/start", {{"Authorization", Bearer}},
                    startBody(directUrl_));
        Call quick(server.port(), "GET", "/api/radio/hls/casts");
        QVERIFY(quick.finish(QDeadlineTimer(1000)));
        QCOMPARE(quick.status, 200);
        QVERIFY(first.finish());
        QVERIFY2(first.status == 200, first.body.constData());
        const QString idleKey = first.json()[u"stationKey"_s].toString();
        QCOMPARE(keepalive(idleKey), 204);
        // A slow machine may take longer for the second encoder than the idle limit: keep the first alive
        // meanwhile, so that what ends it below is the idle rule alone.
        QDeadlineTimer startLimit(30000);
        while (!second.finish(QDeadlineTimer(300)) && !startLimit.hasExpired())
            QCOMPARE(keepalive(idleKey), 204);
        QVERIFY2(second.status == 200, second.body.constData());
        const QString keptKey = second.json()[u"stationKey"_s].toString();
        QCOMPARE(keepalive(idleKey), 204);
        QCOMPARE(hlsEncoders(), 2);

        QDeadlineTimer deadline(8000);
        while (relay.session(idleKey) && !deadline.hasExpired()) {
            QCOMPARE(keepalive(keptKey), 204);
            QTest::qWait(300);
        }
        QVERIFY(!relay.session(idleKey));
        QVERIFY(relay.session(keptKey));
        QCOMPARE(call(server.port(), "GET", "/api/radio/hls/" + idleKey.toLatin1() + "/index.m3u8").status,
                 404);
        QCOMPARE(hlsEncoders(), 1);

        server.stop();
        QVERIFY(relay.sessions().isEmpty());
        QCOMPARE(hlsEncoders(), 0);
    }

    void accountRecords()
    {
        const RawHeaders auth{{"Authorization", Bearer}};
        QCOMPARE(call(port(), "GET", "/api/podcasts/now-playing").json(), QJsonObject());
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        QCOMPARE(
            call(port(), "PUT", "/api/podcasts/now-playing", auth, "{\"episode_id\":\"e1\",\"position\":42}")
                .status,
            204);
        const QJsonObject record = call(port(), "GET", "/api/podcasts/now-playing").json();
        QCOMPARE(record[u"episode_id"_s].toString(), u"e1"_s);
        QCOMPARE(record[u"position"_s].toInt(), 42);
        const QString updated = record[u"updated_at"_s].toString();
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z"_s))
                     .match(updated)
                     .hasMatch(),
                 qPrintable(updated));
        const QDateTime at = QDateTime::fromString(updated, Qt::ISODateWithMs);
        QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc());

        const auto cast = [](const char *sink, const char *name, const char *key) {
            return QJsonDocument(QJsonObject{{u"sink_id"_s, QString::fromUtf8(sink)},
                                             {u"sink_kind"_s, u"sonos"_s},
                                             {u"sink_name"_s, QString::fromUtf8(name)},
                                             {u"station_key"_s, QString::fromUtf8(key)},
                                             {u"station"_s, QJsonObject{{u"name"_s, u"Demo FM"_s}}}})
                .toJson(QJsonDocument::Compact);
        };
        const auto sinks = [this] {
            QStringList out;
            for (const QJsonValue &c :
                 call(port(), "GET", "/api/radio/hls/casts").json()[u"casts"_s].toArray())
                out << c[u"sink_id"_s].toString() + u'=' + c[u"station_key"_s].toString();
            return out;
        };
        QCOMPARE(
            call(port(), "PUT", "/api/radio/hls/casts", auth, cast("192.168.1.20:1400/a", "Kitchen", "k1"))
                .status,
            204);
        QCOMPARE(call(port(), "PUT", "/api/radio/hls/casts", auth, cast("sink-b", "Den", "k2")).status, 204);
        QCOMPARE(
            call(port(), "PUT", "/api/radio/hls/casts", auth, cast("192.168.1.20:1400/a", "Kitchen", "k3"))
                .status,
            204);
        QCOMPARE(sinks(), (QStringList{u"192.168.1.20:1400/a=k3"_s, u"sink-b=k2"_s}));
        QCOMPARE(call(port(), "DELETE", "/api/radio/hls/casts/192.168.1.20%3A1400%2Fa", auth).status, 204);
        QCOMPARE(sinks(), QStringList{u"sink-b=k2"_s});

        const Call click = call(port(), "POST", "/api/radio/station/st-42/click", auth);
        QCOMPARE(click.status, 200);
        QCOMPARE(click.json()[u"ok"_s].toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestStandinRelay)
#include "tst_standin_relay.moc"
