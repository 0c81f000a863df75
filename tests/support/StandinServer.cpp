#include "StandinServer.h"

#include "HttpRequestHead.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace wavorly::test {

StandinResponse jsonResponse(const QJsonObject &object, int status)
{
    return StandinResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

std::optional<QJsonObject> jsonBody(const RecordedRequest &request)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

StandinResponse endlessBody(const QByteArray &contentType, std::shared_ptr<std::atomic<qint64>> sent,
                            qint64 safetyNet)
{
    return StandinResponse::stream([contentType, sent, safetyNet](StandinStream *stream) {
        stream->begin(200, {{"Content-Type", contentType}});
        QByteArray piece(256 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char(i % 251);
        auto *pump = new QTimer(stream);
        QObject::connect(pump, &QTimer::timeout, stream, [stream, pump, sent, safetyNet, piece] {
            // Only as fast as the client reads: what it does not take stays here.
            while (stream->pendingBytes() < 1024 * 1024) {
                if (*sent >= safetyNet) {
                    pump->stop();
                    stream->finish();
                    return;
                }
                const qint64 before = stream->pendingBytes();
                stream->write(piece);
                if (stream->pendingBytes() == before) { // the client has gone
                    pump->stop();
                    return;
                }
                *sent += piece.size();
            }
        });
        pump->start(1);
    });
}

StandinResponse jsonError(const char *message, int status)
{
    return jsonResponse(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(message)}}, status);
}

bool authorized(const RecordedRequest &request)
{
    const QByteArray header = request.header("Authorization").value_or(QByteArray());
    if (header.startsWith("Bearer ") && header.size() > 7) return true;
    return !request.queryValue(QStringLiteral("session")).value_or(QString()).isEmpty();
}

namespace {
QString credentials(const RecordedRequest &request)
{
    const QByteArray h = request.header("Authorization").value_or(QByteArray());
    if (h.startsWith("Bearer ") && h.size() > 7)
        return QString::fromUtf8(h.mid(7));
    return request.queryValue(QStringLiteral("session")).value_or(QString());
}

QJsonObject claimsOf(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    const auto payload = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding |
                                                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return {};
    return QJsonDocument::fromJson(*payload).object();
}
} // namespace

QJsonObject callerClaims(const RecordedRequest &request) { return claimsOf(credentials(request)); }

QString caller(const RecordedRequest &request)
{
    const QString token = credentials(request);
    const QString subject = claimsOf(token).value(u"sub").toString();
    return subject.isEmpty() ? token : subject;
}

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    std::optional<QByteArray> found;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            found = h.second;
    return found;
}

QList<std::pair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<std::pair<QString, QString>> out;
    if (query.isEmpty())
        return out;
    for (QByteArray part : query.split('&')) {
        part.replace('+', ' ');
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

std::optional<QString> RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &[k, v] : queryItems())
        if (k == key)
            return v;
    return std::nullopt;
}

StandinResponse StandinResponse::json(const QByteArray &body, int status)
{
    StandinResponse r;
    r.status = status;
    r.body = body;
    return r;
}

StandinResponse StandinResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    StandinResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    return r;
}

StandinResponse StandinResponse::empty(int status)
{
    StandinResponse r;
    r.status = status;
    return r;
}

StandinResponse StandinResponse::stream(std::function<void(StandinStream *)> producer)
{
    StandinResponse r;
    r.producer = std::move(producer);
    return r;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

// One client connection: parses requests one after another and answers them in order.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, StandinServer *server) : QObject(socket), socket_(socket), server_(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpSocket *socket() const { return socket_; }

private:
    // A head longer than this without its blank line is not a request.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;

    struct Pending
    {
        RecordedRequest request;
        qint64 length = 0;
        qint64 received = 0;
    };

    void onReadable()
    {
        if (!busy_)
            parseNext();
    }

    // Reads the head into buffer_, then the body straight into the request (or nowhere, when it is over
    // the route's limit), so a large upload sits in memory once.
    void parseNext()
    {
        while (!busy_) {
            if (!pending_) {
                const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
                if (headEnd < 0) {
                    if (buffer_.size() > maxHeadBytes) {
                        socket_->disconnectFromHost();
                        return;
                    }
                    if (socket_->bytesAvailable() <= 0)
                        return;
                    buffer_ += socket_->read(maxHeadBytes + 4);
                    continue;
                }
                qint64 length = 0;
                std::optional<ParsedHttpRequest> parsed = parseHttpHead(buffer_.left(headEnd), &length);
                if (!parsed || length < 0) {
                    socket_->disconnectFromHost();
                    return;
                }
                buffer_.remove(0, headEnd + 4);
                Pending pending;
                RecordedRequest &request = pending.request;
                request.method = parsed->method;
                request.target = parsed->target;
                const qsizetype q = request.target.indexOf('?');
                request.hasQuery = q >= 0;
                request.path = q < 0 ? request.target : request.target.left(q);
                request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
                request.headers = parsed->headers;
                request.bodySize = length;
                request.bodyTooLarge = length > server_->bodyLimitFor(request.method, request.path);
                if (!request.bodyTooLarge)
                    request.body.reserve(length);
                pending.length = length;
                pending_ = std::move(pending);
            }
            // What came with the head, then the socket.
            qint64 wanted = pending_->length - pending_->received;
            if (wanted > 0 && !buffer_.isEmpty()) {
                const qsizetype n = qsizetype(std::min<qint64>(wanted, buffer_.size()));
                if (!pending_->request.bodyTooLarge)
                    pending_->request.body.append(buffer_.constData(), n);
                buffer_.remove(0, n);
                pending_->received += n;
                wanted -= n;
            }
            while (wanted > 0 && socket_->bytesAvailable() > 0) {
                const qint64 n = std::min<qint64>({wanted, socket_->bytesAvailable(), qint64(1) << 20});
                if (pending_->request.bodyTooLarge) {
                    const qint64 skipped = socket_->skip(n);
                    if (skipped <= 0)
                        return;
                    pending_->received += skipped;
                    wanted -= skipped;
                    continue;
                }
                {
                    QByteArray &body = pending_->request.body;
                    const qsizetype at = body.size();
                    body.resize(at + qsizetype(n));
                    const qint64 got = socket_->read(body.data() + at, n);
                    body.resize(at + qsizetype(std::max<qint64>(got, 0)));
                    if (got <= 0)
                        return;
                    pending_->received += got;
                    wanted -= got;
                }
            }
            if (wanted > 0)
                return; // the body is still on its way
            RecordedRequest request = std::move(pending_->request);
            pending_.reset();
            busy_ = true;
            server_->log(request);
            const StandinResponse response = server_->dispatch(request);
            answer(response);
        }
    }

public:
    void answer(const StandinResponse &response)
    {
        QPointer<Connection> self(this);
        if (response.producer) {
            auto produce = [self, producer = response.producer] {
                if (self)
                    producer(self->openStream());
            };
            if (response.delay.count() > 0)
                QTimer::singleShot(response.delay, this, produce);
            else
                produce();
            return;
        }
        auto writeHead = [self, response] {
            if (!self)
                return;
            if (response.dropConnection) {
                self->socket_->abort();
                return;
            }
            QByteArray head = statusLine(response.status);
            bool hasType = false;
            for (const auto &h : response.headers) {
                hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
                head += h.first + ": " + h.second + "\r\n";
            }
            if (!hasType && response.status != 204 && response.status != 304)
                head += "Content-Type: application/json\r\n";
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
            self->socket_->write(head);
            self->socket_->flush();
            auto writeBody = [self, body = response.body] {
                if (!self)
                    return;
                self->socket_->write(body);
                self->socket_->flush();
                self->busy_ = false;
                self->parseNext();
            };
            if (response.bodyDelay.count() > 0)
                QTimer::singleShot(response.bodyDelay, self, writeBody);
            else
                writeBody();
        };
        if (response.delay.count() > 0)
            QTimer::singleShot(response.delay, this, writeHead);
        else
            writeHead();
    }

private:
    StandinStream *openStream();

    QTcpSocket *socket_;
    StandinServer *server_;
    QByteArray buffer_;
    std::optional<Pending> pending_;
    bool busy_ = false;
};

class ConnectionStream : public StandinStream
{
public:
    explicit ConnectionStream(Connection *connection) : StandinStream(connection), connection_(connection) {}

    void respond(const StandinResponse &response) override
    {
        if (state_ != State::Waiting)
            return;
        state_ = State::Done;
        // The connection goes on without this object; its children (a producer's timers) go with it.
        deleteLater();
        connection_->answer(response);
    }

    void begin(int status, const RawHeaders &headers) override
    {
        if (state_ != State::Waiting)
            return;
        state_ = State::Streaming;
        QByteArray head = statusLine(status);
        bool hasType = false;
        for (const auto &h : headers) {
            if (h.first.compare("Connection", Qt::CaseInsensitive) == 0 ||
                h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                continue; // this body is delimited by the end of the connection (a Content-Length is a claim)
            hasType = hasType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            head += h.first + ": " + h.second + "\r\n";
        }
        if (!hasType)
            head += "Content-Type: application/octet-stream\r\n";
        head += "Connection: close\r\n\r\n";
        connection_->socket()->write(head);
    }

    void write(const QByteArray &bytes) override
    {
        QTcpSocket *socket = connection_->socket();
        if (state_ == State::Streaming && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(bytes);
    }

    void finish() override
    {
        if (state_ == State::Done)
            return;
        state_ = State::Done;
        connection_->socket()->disconnectFromHost();
    }

    void abort() override
    {
        state_ = State::Done;
        connection_->socket()->abort();
    }

    qint64 pendingBytes() const override { return connection_->socket()->bytesToWrite(); }

private:
    enum class State { Waiting, Streaming, Done };
    Connection *connection_;
    State state_ = State::Waiting;
};

StandinStream *Connection::openStream() { return new ConnectionStream(this); }

class Listener : public QObject
{
public:
    explicit Listener(StandinServer *server) : server_(server), tcp_(new QTcpServer(this))
    {
        connect(tcp_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = tcp_->nextPendingConnection())
                new Connection(socket, server_);
        });
    }
    bool listen(quint16 port) { return tcp_->listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return tcp_->serverPort(); }

private:
    StandinServer *server_;
    QTcpServer *tcp_; // a child, so it moves to the server thread with its parent
};

} // namespace

StandinServer::StandinServer() = default;

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start(quint16 port)
{
    if (thread_)
        return true;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("standin-server"));
    thread_->start();
    bool ok = false;
    QSemaphore ready;
    auto *listener = new Listener(this);
    listener->moveToThread(thread_);
    QMetaObject::invokeMethod(listener, [&, listener] {
        ok = listener->listen(port);
        port_ = listener->port();
        ready.release();
    });
    ready.acquire();
    listener_ = listener;
    if (!ok)
        stop();
    return ok;
}

void StandinServer::stop()
{
    if (!thread_)
        return;
    if (listener_) {
        QObject *listener = listener_;
        QList<std::function<void()>> hooks;
        {
            QMutexLocker lock(&mutex_);
            hooks = stopHooks_;
        }
        // Connections (and the streams they carry) close first, so a hook sees nothing still in use.
        QMetaObject::invokeMethod(
            listener,
            [listener, hooks] {
                delete listener;
                for (const auto &hook : hooks)
                    hook();
            },
            Qt::BlockingQueuedConnection);
        listener_ = nullptr;
    }
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

QString StandinServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

void StandinServer::onStop(std::function<void()> hook)
{
    QMutexLocker lock(&mutex_);
    stopHooks_.append(std::move(hook));
}

void StandinServer::keep(KeptStore store)
{
    QMutexLocker lock(&mutex_);
    kept_.append(std::move(store));
}

QList<KeptStore> StandinServer::keptStores() const
{
    QMutexLocker lock(&mutex_);
    return kept_;
}

void StandinServer::onChange(std::function<void()> hook)
{
    QMutexLocker lock(&mutex_);
    changeHooks_.append(std::move(hook));
}

void StandinServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    QMutexLocker lock(&mutex_);
    routes_.append({method, path, std::move(handler)});
}

void StandinServer::script(const QByteArray &method, const QByteArray &path, StandinResponse response, int times)
{
    QMutexLocker lock(&mutex_);
    scripts_.append({method, path, std::move(response), times});
}

void StandinServer::clearScripts()
{
    QMutexLocker lock(&mutex_);
    scripts_.clear();
}

bool StandinServer::matches(const QByteArray &method, const QByteArray &pattern, const QByteArray &requestMethod,
                           const QByteArray &path)
{
    if (method != "*" && method != requestMethod)
        return false;
    const qsizetype star = pattern.indexOf('*');
    if (star < 0)
        return path == pattern;
    if (star == pattern.size() - 1)
        return path.startsWith(pattern.chopped(1));
    const QList<QByteArray> wanted = pattern.split('/');
    const QList<QByteArray> got = path.split('/');
    if (wanted.size() != got.size())
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (wanted[i] == "*" ? got[i].isEmpty() : wanted[i] != got[i])
            return false;
    return true;
}

void StandinServer::bodyLimit(const QByteArray &method, const QByteArray &path, qint64 maxBytes)
{
    QMutexLocker lock(&mutex_);
    limits_.append({method, path, maxBytes});
}

qint64 StandinServer::bodyLimitFor(const QByteArray &method, const QByteArray &path) const
{
    QMutexLocker lock(&mutex_);
    for (auto it = limits_.crbegin(); it != limits_.crend(); ++it)
        if (matches(it->method, it->path, method, path))
            return it->maxBytes;
    return defaultBodyLimit;
}

StandinResponse StandinServer::dispatch(const RecordedRequest &request)
{
    Handler handler;
    {
        QMutexLocker lock(&mutex_);
        for (qsizetype i = 0; i < scripts_.size(); ++i) {
            Script &s = scripts_[i];
            if (!matches(s.method, s.path, request))
                continue;
            StandinResponse response = s.response;
            if (s.remaining > 0 && --s.remaining == 0)
                scripts_.removeAt(i);
            return response;
        }
        for (auto it = routes_.crbegin(); it != routes_.crend(); ++it)
            if (matches(it->method, it->path, request)) {
                handler = it->handler;
                break;
            }
    }
    if (request.bodyTooLarge)
        return StandinResponse::json(QByteArrayLiteral("{\"error\":\"Too large\"}"), 413);
    if (!handler)
        return StandinResponse::json(QByteArrayLiteral("{\"error\":\"not found\"}"), 404);
    StandinResponse response = handler(request);
    if (request.method != "GET" && request.method != "HEAD") {
        QList<std::function<void()>> hooks;
        {
            QMutexLocker lock(&mutex_);
            hooks = changeHooks_;
        }
        for (const auto &hook : hooks)
            hook();
    }
    return response;
}

void StandinServer::log(const RecordedRequest &request)
{
    QMutexLocker lock(&mutex_);
    log_.append(request);
    if (request.body.size() > loggedBodyBytes)
        log_.last().body = request.body.left(loggedBodyBytes);
    logged_.wakeAll();
}

QList<RecordedRequest> StandinServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return log_;
}

QList<RecordedRequest> StandinServer::requestsTo(const QByteArray &path) const
{
    QMutexLocker lock(&mutex_);
    QList<RecordedRequest> out;
    for (const auto &r : log_)
        if (r.path == path)
            out.append(r);
    return out;
}

void StandinServer::clearRequests()
{
    QMutexLocker lock(&mutex_);
    log_.clear();
}

bool StandinServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    QMutexLocker lock(&mutex_);
    while (log_.size() < count)
        if (!logged_.wait(&mutex_, deadline))
            return log_.size() >= count;
    return true;
}

} // namespace wavorly::test
