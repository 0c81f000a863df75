#include "quillon/services/LoopbackServer.h"

#include "core/Async.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <climits>

namespace wavorly {

namespace {
using namespace std::chrono_literals;

constexpr qsizetype kMaxHead = 64 * 1024; // a redirect is a few hundred bytes; anything huge is not one
// A browser opens a few connections; when more are open, the oldest idle one gives way to a new one.
constexpr std::size_t kMaxConnections = 32;
// A browser sends its request head as soon as it has connected.
constexpr std::chrono::milliseconds kHeadTime = 5s;
// The answer is a small page; a peer that does not take it in this time loses it.
constexpr std::chrono::milliseconds kAnswerTime = 5s;
constexpr std::chrono::milliseconds kAcceptRetry = 100ms;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}
} // namespace

LoopbackServer::LoopbackServer()
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
    connect(&server_, &QTcpServer::acceptError, this, &LoopbackServer::onAcceptError);
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(kAcceptRetry);
    connect(&acceptRetry_, &QTimer::timeout, this, [this] {
        if (server_.isListening())
            server_.resumeAccepting();
    });
}

LoopbackServer::~LoopbackServer() { close(); }

bool LoopbackServer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

void LoopbackServer::close()
{
    server_.close();
    acceptRetry_.stop();
    while (!connections_.empty())
        drop(connections_.front().id);
    queue_.clear();
}

void LoopbackServer::cancel()
{
    cancelled_ = true;
    close();
    if (waiting_)
        waiting_->fire();
}

std::vector<LoopbackServer::Connection>::iterator LoopbackServer::find(quint64 id)
{
    return std::find_if(connections_.begin(), connections_.end(), [id](const Connection &c) { return c.id == id; });
}

void LoopbackServer::drop(quint64 id)
{
    const auto it = find(id);
    if (it == connections_.end())
        return;
    QTcpSocket *socket = it->socket;
    connections_.erase(it);
    socket->disconnect(this);
    socket->abort();
    // Often called from one of the socket's own signals.
    socket->deleteLater();
}

bool LoopbackServer::dropOldestIdle()
{
    const auto it =
        std::find_if(connections_.begin(), connections_.end(), [](const Connection &c) { return !c.complete; });
    if (it == connections_.end())
        return false;
    drop(it->id);
    return true;
}

void LoopbackServer::onAcceptError()
{
    // QTcpServer stops accepting for good after an error such as running out of descriptors: give one
    // back and try again shortly, so that the callback can still get in.
    dropOldestIdle();
    acceptRetry_.start();
}

void LoopbackServer::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        if (connections_.size() >= kMaxConnections && !dropOldestIdle()) {
            // Every connection held has a request waiting for its answer; those are answered next.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = nextId_++;
        connections_.push_back({id, socket, {}, false});
        socket->setReadBufferSize(kMaxHead);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadable(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { drop(id); });
        QTimer::singleShot(kHeadTime, socket, [this, id] {
            const auto it = find(id);
            if (it != connections_.end() && !it->complete)
                drop(id);
        });
    }
}

void LoopbackServer::onReadable(quint64 id)
{
    const auto it = find(id);
    if (it == connections_.end() || it->complete)
        return; // one request per connection: the rest stays unread
    it->head += it->socket->read(kMaxHead + 4 - it->head.size());
    const qsizetype end = it->head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (it->head.size() > kMaxHead)
            drop(id);
        return;
    }
    const QByteArray head = it->head.left(end);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // A full queue means nobody takes requests; a sign-in takes them all on its next turn.
    if (requestLine.size() < 2 || queue_.size() >= qsizetype(kMaxConnections)) {
        drop(id);
        return;
    }
    it->head.clear();
    it->complete = true;
    Request request;
    request.method = requestLine[0];
    request.url = QUrl::fromEncoded(requestLine[1], QUrl::TolerantMode);
    request.connection = id;
    queue_.append(request);
    if (waiting_)
        waiting_->fire();
}

QCoro::Task<std::optional<LoopbackServer::Request>> LoopbackServer::next(QDeadlineTimer deadline)
{
    QPointer<LoopbackServer> self(this);
    if (cancelled_)
        co_return std::nullopt;
    if (queue_.isEmpty() && !deadline.hasExpired()) {
        Wakeup wake;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&wake] { wake.fire(); });
        if (!deadline.isForever())
            timer.start(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
        waiting_ = &wake;
        co_await wake;
        if (!self)
            co_return std::nullopt;
        waiting_ = nullptr;
    }
    if (cancelled_ || queue_.isEmpty())
        co_return std::nullopt;
    co_return queue_.takeFirst();
}

void LoopbackServer::respond(const Request &request, int status, const QByteArray &contentType,
                             const QByteArray &body)
{
    const auto it = find(request.connection);
    if (it == connections_.end())
        return; // the peer has gone
    QTcpSocket *socket = it->socket;
    connections_.erase(it);
    socket->disconnect(this);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    // The page must reach the browser even when the server closes right after answering: the socket
    // leaves the server and deletes itself once it is done, or once a peer that does not read is given up.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kAnswerTime, socket, &QObject::deleteLater);
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace wavorly
