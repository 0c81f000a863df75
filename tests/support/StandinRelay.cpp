#include "StandinRelay.h"

#include "StandinServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <algorithm>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace wavorly::test {

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(100);
constexpr auto UpstreamHeadTimeout = std::chrono::seconds(10);
constexpr int StatusTimeoutMs = 3000;
constexpr qsizetype MaxKeptOutput = 8192;
constexpr qsizetype MaxUpstreamHead = 64 * 1024;
// A client that stops reading a live stream is dropped rather than buffered for without end.
constexpr qint64 MaxPendingToClient = 8 * 1024 * 1024;

const QByteArray HlsPrefix = QByteArrayLiteral("/api/radio/hls/");
const QByteArray CastsPrefix = QByteArrayLiteral("/api/radio/hls/casts/");
const QByteArray StationPrefix = QByteArrayLiteral("/api/radio/station/");


// The upstream to connect to, with its host as a loopback address literal; none for anything else.
// Names other than "localhost" are refused, never looked up.
std::optional<QUrl> loopbackUpstream(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    QHostAddress address;
    if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(url.host()) || !address.isLoopback())
        return std::nullopt;
    // What was checked is what gets used: no second reading of the host by ffmpeg or a socket.
    url.setScheme(scheme);
    url.setHost(address.toString());
    return url;
}

bool isKey(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{16}")));
    return pattern.match(text).hasMatch();
}

bool isSegmentName(const QString &text)
{
    // ffmpeg's names only: nothing with a slash, a dot segment or an escape gets near the file system.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}\\.ts")));
    return pattern.match(text).hasMatch();
}

bool playlistHasSegment(const QByteArray &playlist)
{
    if (!playlist.startsWith("#EXTM3U")) return false;
    for (const QByteArray &line : playlist.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#')) return true;
    }
    return false;
}

QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Icecast's status document lists its sources with "listenurl"s whose host is its own idea of its name,
// so only the path is compared.
std::optional<QString> icecastTitle(const QByteArray &document, const QString &path)
{
    const QJsonDocument doc = QJsonDocument::fromJson(document);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue sources = doc.object().value(u"icestats").toObject().value(u"source");
    const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue &entry : list) {
        const QJsonObject source = entry.toObject();
        if (QUrl(source.value(u"listenurl").toString()).path() != path) continue;
        const QString title = source.value(u"title").toVariant().toString();
        const QString artist = source.value(u"artist").toVariant().toString();
        if (!artist.isEmpty() && !title.isEmpty()) return artist + QStringLiteral(" - ") + title;
        return title.isEmpty() ? artist : title;
    }
    return std::nullopt;
}

} // namespace

struct StandinRelay::State
{
    struct Session
    {
        QString key;
        QString url;
        QUrl upstream;
        // Server thread only.
        std::unique_ptr<QTemporaryDir> dir;
        QProcess *process = nullptr;
        // Under the state's mutex.
        bool alive = false;
        QElapsedTimer lastUse;
        QByteArray output;
        QString lastTitle;
    };

    RelayOptions options;
    QString ffmpeg;
    mutable QMutex mutex;
    QMap<QString, std::shared_ptr<Session>> sessions;
    QMap<QString, QString> upstreams;
    QMap<QString, QByteArray> nowPlaying;
    QMap<QString, QByteArray> playlists;
    QList<QJsonObject> casts;
    std::optional<QJsonObject> podcastNowPlaying;
    qint64 clockOffsetMs = 0;
    // Made on the server thread at the first request that needs it; parent of the processes and timers.
    QObject *context = nullptr;
    QNetworkAccessManager *network = nullptr;

    // Runs fn where the relay's processes live, and waits for it.
    void onServerThread(const std::function<void()> &fn)
    {
        QObject *target = nullptr;
        {
            QMutexLocker lock(&mutex);
            target = context;
        }
        if (!target || target->thread() == QThread::currentThread())
            fn();
        else
            QMetaObject::invokeMethod(target, fn, Qt::BlockingQueuedConnection);
    }

    // Server thread.
    QObject *ensureContext()
    {
        QMutexLocker lock(&mutex);
        if (context) return context;
        context = new QObject;
        network = new QNetworkAccessManager(context);
        network->setProxy(QNetworkProxy::NoProxy); // a proxy from the environment would leave loopback
        auto *sweep = new QTimer(context);
        const auto interval = std::clamp(options.idleTimeout / 4, std::chrono::milliseconds(50),
                                         std::chrono::milliseconds(5000));
        sweep->setInterval(interval);
        QObject::connect(sweep, &QTimer::timeout, context, [this] { endIdleSessions(); });
        sweep->start();
        return context;
    }

    std::shared_ptr<Session> find(const QString &key) const
    {
        QMutexLocker lock(&mutex);
        return sessions.value(key);
    }

    // Server thread. Kills ffmpeg and waits until it is reaped.
    static void stopProcess(Session &session)
    {
        if (!session.process) return;
        session.process->disconnect();
        if (session.process->state() != QProcess::NotRunning) {
            session.process->kill();
            session.process->waitForFinished(3000);
        }
        delete session.process;
        session.process = nullptr;
    }

    // Server thread.
    std::shared_ptr<Session> startSession(const QString &key, const QString &url, const QUrl &upstream)
    {
        QObject *parent = ensureContext();
        std::shared_ptr<Session> session;
        {
            QMutexLocker lock(&mutex);
            upstreams.insert(key, url);
            session = sessions.value(key);
            if (session && session->alive) {
                session->lastUse.start();
                return session;
            }
        }
        // A frozen or exited session starts over, as a real relay would restart a dead encoder.
        if (session)
            stopProcess(*session);
        else {
            session = std::make_shared<Session>();
            session->key = key;
            session->url = url;
            session->upstream = upstream;
        }
        session->dir =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/wavorly-relay-XXXXXX"));

        auto *process = new QProcess(parent);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(name));
        process->setProcessEnvironment(env);
#ifdef Q_OS_LINUX
        // Should the test die, its encoders go with it.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        const QString dir = session->dir->path();
        // -formatprobesize: without it ffmpeg reads some 8 s of a live MP3 stream before it settles on a
        // format. -rw_timeout: an upstream that goes quiet ends the encoder instead of hanging it.
        QStringList arguments =
            QStringLiteral(
                "-nostdin -hide_banner -loglevel error -formatprobesize 32768 -rw_timeout 15000000")
                .split(u' ');
        arguments << QStringLiteral("-i") << upstream.toString(QUrl::FullyEncoded);
        arguments << QStringLiteral("-vn -c:a aac -b:a 64k -f hls -hls_time 2 -hls_list_size 12 "
                                    "-hls_flags delete_segments+omit_endlist")
                         .split(u' ');
        arguments << QStringLiteral("-hls_segment_filename") << dir + QStringLiteral("/seg%05d.ts")
                  << dir + QStringLiteral("/index.m3u8");
        std::weak_ptr<Session> weak = session;
        QObject::connect(process, &QProcess::readyRead, process, [this, weak, process] {
            const QByteArray bytes = process->readAll();
            QMutexLocker lock(&mutex);
            if (auto s = weak.lock()) {
                s->output += bytes;
                if (s->output.size() > MaxKeptOutput) s->output = s->output.right(MaxKeptOutput);
            }
        });
        QObject::connect(process, &QProcess::finished, process,
                         [this, weak](int code, QProcess::ExitStatus how) {
                             QMutexLocker lock(&mutex);
                             if (auto s = weak.lock()) {
                                 s->alive = false;
                                 s->output += how == QProcess::CrashExit
                                                  ? QByteArray("(ffmpeg was killed)")
                                                  : "(ffmpeg exited with " + QByteArray::number(code) + ')';
                             }
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [this, weak, process](QProcess::ProcessError) {
                             QMutexLocker lock(&mutex);
                             if (auto s = weak.lock()) {
                                 s->alive = false;
                                 s->output += process->errorString().toUtf8();
                             }
                         });
        session->process = process;
        {
            QMutexLocker lock(&mutex);
            session->alive = true;
            session->output.clear();
            session->lastUse.start();
            sessions.insert(key, session);
        }
        process->start(ffmpeg, arguments);
        return session;
    }

    // Server thread.
    void endSession(const QString &key)
    {
        std::shared_ptr<Session> session;
        {
            QMutexLocker lock(&mutex);
            session = sessions.take(key);
        }
        if (session) stopProcess(*session);
    }

    // Server thread. Ends this session unless another has taken its key since.
    void endSession(const std::shared_ptr<Session> &session)
    {
        {
            QMutexLocker lock(&mutex);
            if (sessions.value(session->key) != session) return;
            sessions.remove(session->key);
        }
        stopProcess(*session);
    }

    // Server thread.
    void endIdleSessions()
    {
        QStringList idle;
        {
            QMutexLocker lock(&mutex);
            for (const auto &session : std::as_const(sessions))
                if (session->lastUse.elapsed() >= options.idleTimeout.count()) idle << session->key;
        }
        for (const QString &key : idle)
            endSession(key);
    }

    // Server thread, once the server's connections are closed.
    void shutDown()
    {
        QMap<QString, std::shared_ptr<Session>> ending;
        QObject *owner = nullptr;
        {
            QMutexLocker lock(&mutex);
            ending.swap(sessions);
            owner = context;
            context = nullptr;
            network = nullptr;
        }
        for (const auto &session : std::as_const(ending))
            stopProcess(*session);
        delete owner;
    }
};

namespace {

using State = StandinRelay::State;
using Session = State::Session;

QString keyAndRest(const QByteArray &path, QString *rest)
{
    const QString tail = QString::fromUtf8(path.mid(HlsPrefix.size()));
    const qsizetype slash = tail.indexOf(u'/');
    *rest = slash < 0 ? QString() : tail.mid(slash + 1);
    return slash < 0 ? tail : tail.left(slash);
}

StandinResponse hlsStart(const std::shared_ptr<State> &state, const StandinServer &server,
                         const RecordedRequest &request)
{
    if (!authorized(request)) return jsonError("unauthorized", 401);
    const auto body = jsonBody(request);
    const QString url = body ? body->value(u"url").toString() : QString();
    if (url.isEmpty()) return jsonError("a url is required", 400);
    const auto upstream = loopbackUpstream(url);
    if (!upstream) return jsonError("only http and https streams on loopback are relayed here", 400);

    const QString key = StandinRelay::keyFor(url);
    const QString base = server.baseUrl() + QStringLiteral("/api/radio/hls/") + key;
    const QJsonObject answer{{QStringLiteral("stationKey"), key},
                             {QStringLiteral("playlistUrl"), base + QStringLiteral("/index.m3u8")},
                             {QStringLiteral("nowPlayingUrl"), base + QStringLiteral("/now-playing")}};
    return StandinResponse::stream([state, key, url, upstream = *upstream, answer](StandinStream *stream) {
        const std::shared_ptr<Session> session = state->startSession(key, url, upstream);
        const QString playlist = session->dir->filePath(QStringLiteral("index.m3u8"));
        QPointer<QProcess> process = session->process;
        auto *poll = new QTimer(stream);
        QElapsedTimer waited;
        waited.start();
        auto check = [state, stream, playlist, process, waited, session, answer,
                      limit = state->options.startTimeout] {
            bool ok = false;
            if (playlistHasSegment(readFile(playlist, &ok))) return stream->respond(jsonResponse(answer));
            QByteArray output;
            {
                QMutexLocker lock(&state->mutex);
                session->lastUse.start(); // a start still waiting for its playlist is a use
                output = session->output.trimmed();
            }
            // Answers go out unlocked: the connection may go on to its next request at once.
            if (!process) return stream->respond(StandinResponse::text("the relay session was ended", 502));
            // A start that fails leaves no session behind.
            if (process->state() == QProcess::NotRunning) {
                state->endSession(session);
                return stream->respond(StandinResponse::text("the relay's encoder stopped: " + output, 502));
            }
            if (waited.elapsed() >= limit.count()) {
                state->endSession(session);
                return stream->respond(StandinResponse::text(
                    "no playlist after " + QByteArray::number(qint64(limit.count())) + " ms", 502));
            }
        };
        QObject::connect(poll, &QTimer::timeout, stream, check);
        poll->start(PollInterval);
        check(); // a running session usually has its playlist already
    });
}

// The playlist without its newest segments: what a speaker that asks to be `back` seconds behind gets.
QByteArray delayedPlaylist(const QByteArray &playlist, int back)
{
    QList<QByteArray> lines = playlist.split('\n');
    for (int drop = back / 2; drop > 0; --drop) {
        qsizetype extinf = -1;
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].startsWith("#EXTINF:")) {
                extinf = i;
                break;
            }
        // Keep the oldest segment: a speaker further behind than the window starts at its start.
        qsizetype count = 0;
        for (const QByteArray &line : std::as_const(lines))
            count += line.startsWith("#EXTINF:");
        if (extinf < 0 || count <= 1)
            break;
        lines.remove(extinf, std::min<qsizetype>(2, lines.size() - extinf));
    }
    return lines.join('\n');
}

StandinResponse hlsFile(const std::shared_ptr<State> &state, const QString &key, const QString &name,
                        const RecordedRequest &request)
{
    const auto session = state->find(key);
    if (!session || !session->dir) return jsonError("no such relay", 404);
    const bool delayed = name == u"at";
    const bool isPlaylist = name == u"index.m3u8" || delayed;
    if (!isPlaylist && !isSegmentName(name)) return jsonError("not found", 404);
    QByteArray given;
    if (isPlaylist) {
        QMutexLocker lock(&state->mutex);
        session->lastUse.start();
        given = state->playlists.value(key);
    }
    bool ok = !given.isEmpty();
    QByteArray bytes = ok ? given : readFile(session->dir->filePath(delayed ? QStringLiteral("index.m3u8") : name), &ok);
    if (!ok) return jsonError("not found", 404);
    if (delayed)
        bytes = delayedPlaylist(bytes, request.queryValue(QStringLiteral("back")).value_or(QString()).toInt());
    StandinResponse response = StandinResponse::text(
        bytes, 200,
        isPlaylist ? QByteArrayLiteral("application/vnd.apple.mpegurl") : QByteArrayLiteral("video/mp2t"));
    response.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
    return response;
}

StandinResponse nowPlaying(const std::shared_ptr<State> &state, const QString &key)
{
    const auto session = state->find(key);
    if (!session) return jsonError("no such relay", 404);
    {
        QMutexLocker lock(&state->mutex);
        const QByteArray given = state->nowPlaying.value(key);
        if (!given.isEmpty()) return StandinResponse::json(given);
    }
    return StandinResponse::stream([state, session](StandinStream *stream) {
        auto answer = [stream](const QString &title) {
            stream->respond(jsonResponse(
                {{QStringLiteral("source"), QStringLiteral("icy")}, {QStringLiteral("title"), title}}));
        };
        state->ensureContext();
        QNetworkAccessManager *network = nullptr;
        {
            QMutexLocker lock(&state->mutex);
            network = state->network;
        }
        QUrl status = session->upstream;
        status.setPath(QStringLiteral("/status-json.xsl"));
        status.setQuery(QString());
        QNetworkRequest request(status);
        request.setTransferTimeout(StatusTimeoutMs);
        QNetworkReply *reply = network->get(request);
        reply->setParent(stream); // a client that goes away takes the request with it
        QObject::connect(reply, &QNetworkReply::finished, stream, [state, session, reply, answer] {
            const auto title = reply->error() == QNetworkReply::NoError
                                   ? icecastTitle(reply->readAll(), session->upstream.path())
                                   : std::nullopt;
            QMutexLocker lock(&state->mutex);
            if (title) session->lastTitle = *title;
            const QString known = session->lastTitle;
            lock.unlock();
            answer(known);
        });
    });
}

// The plain relay: the upstream's head (status, type, icy-*) and then its bytes as they arrive.
void relayStream(StandinStream *stream, const QUrl &upstream, const std::optional<QByteArray> &icyMetadata)
{
    QTcpSocket *socket = nullptr;
#if QT_CONFIG(ssl)
    QSslSocket *tls = nullptr;
    if (upstream.scheme() == u"https") {
        tls = new QSslSocket(stream);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone); // loopback test servers use throw-away certificates
        socket = tls;
    }
#endif
    if (!socket) {
        if (upstream.scheme() != u"http")
            return stream->respond(StandinResponse::text("no TLS in this build", 502));
        socket = new QTcpSocket(stream);
    }
    socket->setProxy(QNetworkProxy::NoProxy);

    QByteArray target = upstream.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (upstream.hasQuery()) target += '?' + upstream.query(QUrl::FullyEncoded).toUtf8();
    const int port = upstream.port(upstream.scheme() == u"https" ? 443 : 80);
    // HTTP/1.0, so the body comes plain (never chunked) and ends with the connection.
    QByteArray head = "GET " + target + " HTTP/1.0\r\nHost: " + upstream.host(QUrl::FullyEncoded).toUtf8() +
                      ':' + QByteArray::number(port) + "\r\nUser-Agent: wavorly-standin\r\nAccept: */*\r\n";
    if (icyMetadata) head += "Icy-MetaData: " + *icyMetadata + "\r\n";
    head += "\r\n";

    auto headDone = std::make_shared<bool>(false);
    auto buffer = std::make_shared<QByteArray>();
    auto *timeout = new QTimer(stream);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, stream, [stream, headDone] {
        if (!*headDone) stream->respond(StandinResponse::text("the upstream did not answer", 504));
    });
    timeout->start(UpstreamHeadTimeout);

    QObject::connect(socket, &QTcpSocket::readyRead, stream, [stream, socket, headDone, buffer, timeout] {
        if (*headDone) {
            stream->write(socket->readAll());
            if (stream->pendingBytes() > MaxPendingToClient) stream->abort();
            return;
        }
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer->size() > MaxUpstreamHead)
                stream->respond(StandinResponse::text("the upstream's head is too long", 502));
            return;
        }
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        // "HTTP/1.0 200 OK", or "ICY 200 OK" from SHOUTcast-style servers.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = first.value(1).toInt(&ok);
        if (!ok) return stream->respond(StandinResponse::text("the upstream's answer is not HTTP", 502));
        RawHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 || name.toLower().startsWith("icy-"))
                headers.append({name, line.mid(colon + 1).trimmed()});
        }
        *headDone = true;
        timeout->stop();
        stream->begin(status, headers);
        stream->write(buffer->mid(end + 4));
        buffer->clear();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, stream, [stream, socket, headDone] {
        if (*headDone) {
            stream->write(socket->readAll());
            stream->finish();
        } else
            stream->respond(StandinResponse::text("the upstream closed before answering", 502));
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, stream,
                     [stream, socket, headDone](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             return; // the end of the body, handled on disconnected
                         if (*headDone)
                             stream->finish();
                         else
                             stream->respond(StandinResponse::text(
                                 "cannot reach the upstream: " + socket->errorString().toUtf8(), 502));
                     });
#if QT_CONFIG(ssl)
    if (tls) {
        QObject::connect(tls, &QSslSocket::encrypted, tls, [tls, head] { tls->write(head); });
        tls->connectToHostEncrypted(upstream.host(), quint16(port));
        return;
    }
#endif
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, head] { socket->write(head); });
    socket->connectToHost(QHostAddress(upstream.host()), quint16(port));
}

StandinResponse relay(const RecordedRequest &request)
{
    if (request.queryValue(QStringLiteral("session")).value_or(QString()).isEmpty())
        return jsonError("unauthorized", 401);
    const auto upstream = loopbackUpstream(request.queryValue(QStringLiteral("url")).value_or(QString()));
    if (!upstream) return jsonError("only http and https streams on loopback are relayed here", 400);
    const std::optional<QByteArray> icy = request.header("Icy-MetaData");
    return StandinResponse::stream(
        [upstream = *upstream, icy](StandinStream *stream) { relayStream(stream, upstream, icy); });
}

} // namespace

QString StandinRelay::keyFor(const QString &url)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QList<RelaySession> StandinRelay::sessions() const
{
    QMutexLocker lock(&state_->mutex);
    QList<RelaySession> out;
    for (const auto &s : std::as_const(state_->sessions))
        out.append({s->key, s->url, s->alive});
    return out;
}

std::optional<RelaySession> StandinRelay::session(const QString &key) const
{
    QMutexLocker lock(&state_->mutex);
    const auto s = state_->sessions.value(key);
    if (!s) return std::nullopt;
    return RelaySession{s->key, s->url, s->alive};
}

std::optional<QString> StandinRelay::upstreamUrl(const QString &key) const
{
    QMutexLocker lock(&state_->mutex);
    const auto it = state_->upstreams.constFind(key);
    if (it == state_->upstreams.cend()) return std::nullopt;
    return *it;
}

bool StandinRelay::freezeSession(const QString &key)
{
    bool found = false;
    std::shared_ptr<State> state = state_;
    state->onServerThread([state, key, &found] {
        const auto session = state->find(key);
        found = bool(session);
        if (!session) return;
        State::stopProcess(*session);
        QMutexLocker lock(&state->mutex);
        session->alive = false;
    });
    return found;
}

bool StandinRelay::dropSession(const QString &key)
{
    bool found = false;
    std::shared_ptr<State> state = state_;
    state->onServerThread([state, key, &found] {
        found = bool(state->find(key));
        state->endSession(key);
    });
    return found;
}

void StandinRelay::setPlaylist(const QString &key, const QByteArray &body)
{
    QMutexLocker lock(&state_->mutex);
    if (body.isEmpty())
        state_->playlists.remove(key);
    else
        state_->playlists.insert(key, body);
}

void StandinRelay::setNowPlaying(const QString &key, const QByteArray &body)
{
    QMutexLocker lock(&state_->mutex);
    if (body.isEmpty())
        state_->nowPlaying.remove(key);
    else
        state_->nowPlaying.insert(key, body);
}

void StandinRelay::setClockOffset(std::chrono::milliseconds offset)
{
    QMutexLocker lock(&state_->mutex);
    state_->clockOffsetMs = offset.count();
}

StandinRelay installRelayRoutes(StandinServer &server, RelayOptions options)
{
    auto state = std::make_shared<State>();
    state->ffmpeg = options.ffmpegProgram.isEmpty() ? QStringLiteral("ffmpeg") : options.ffmpegProgram;
    state->options = std::move(options);
    server.onStop([state] { state->shutDown(); });

    StandinServer *srv = &server; // the routes live inside the server, so it outlives them
    server.route("POST", HlsPrefix + '*', [state, srv](const RecordedRequest &request) {
        QString rest;
        const QString first = keyAndRest(request.path, &rest);
        if (first == u"start" && rest.isEmpty()) return hlsStart(state, *srv, request);
        if (first == u"prefetch" && rest.isEmpty()) return StandinResponse::empty(204);
        if (rest == u"keepalive" && isKey(first)) {
            const auto session = state->find(first);
            if (!session) return jsonError("no such relay", 404);
            QMutexLocker lock(&state->mutex);
            session->lastUse.start();
            return StandinResponse::empty(204);
        }
        return jsonError("not found", 404);
    });
    server.route("GET", HlsPrefix + '*', [state](const RecordedRequest &request) {
        QString rest;
        const QString first = keyAndRest(request.path, &rest);
        if (first == u"casts" && rest.isEmpty()) {
            QMutexLocker lock(&state->mutex);
            QJsonArray casts;
            for (const QJsonObject &cast : std::as_const(state->casts))
                casts.append(cast);
            return jsonResponse({{QStringLiteral("casts"), casts}});
        }
        if (!isKey(first) || rest.isEmpty()) return jsonError("not found", 404);
        if (rest == u"now-playing") return nowPlaying(state, first);
        return hlsFile(state, first, rest, request);
    });
    server.route("PUT", HlsPrefix + "casts", [state](const RecordedRequest &request) {
        const auto body = jsonBody(request);
        const QString sinkId = body ? body->value(u"sink_id").toString() : QString();
        if (sinkId.isEmpty()) return jsonError("a sink_id is required", 400);
        QMutexLocker lock(&state->mutex);
        const auto same = [&](const QJsonObject &cast) {
            return cast.value(u"sink_id").toString() == sinkId;
        };
        const auto it = std::find_if(state->casts.begin(), state->casts.end(), same);
        if (it == state->casts.end())
            state->casts.append(*body);
        else
            *it = *body;
        return StandinResponse::empty(204);
    });
    server.route("DELETE", CastsPrefix + '*', [state](const RecordedRequest &request) {
        const QString sinkId =
            QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.mid(CastsPrefix.size())));
        QMutexLocker lock(&state->mutex);
        state->casts.removeIf(
            [&](const QJsonObject &cast) { return cast.value(u"sink_id").toString() == sinkId; });
        return StandinResponse::empty(204);
    });

    server.route("GET", "/api/radio/relay", [](const RecordedRequest &request) { return relay(request); });
    server.route("POST", "/api/radio/relay/keepalive",
                 [](const RecordedRequest &) { return StandinResponse::empty(204); });
    server.route("POST", StationPrefix + '*', [](const RecordedRequest &request) {
        const QByteArray rest = request.path.mid(StationPrefix.size());
        if (!rest.endsWith("/click") || rest.size() <= 6 || rest.chopped(6).contains('/'))
            return jsonError("not found", 404);
        return jsonResponse({{QStringLiteral("ok"), true}});
    });

    server.route("PUT", "/api/podcasts/now-playing", [state](const RecordedRequest &request) {
        if (!authorized(request)) return jsonError("unauthorized", 401);
        auto body = jsonBody(request);
        if (!body) return jsonError("a JSON object is required", 400);
        QMutexLocker lock(&state->mutex);
        body->insert(QStringLiteral("updated_at"),
                     QDateTime::currentDateTimeUtc().addMSecs(state->clockOffsetMs).toString(Qt::ISODateWithMs));
        state->podcastNowPlaying = *body;
        return StandinResponse::empty(204);
    });
    server.route("GET", "/api/podcasts/now-playing", [state](const RecordedRequest &) {
        QMutexLocker lock(&state->mutex);
        return jsonResponse(state->podcastNowPlaying.value_or(QJsonObject()));
    });
    return StandinRelay(state);
}

} // namespace wavorly::test
