#include "quillon/services/LoopbackServer.h"

#include "core/Async.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace wavorly {

namespace {
constexpr qsizetype kMaxHead = 64 * 1024; // a redirect is a few hundred bytes; anything huge is not one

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
}

LoopbackServer::~LoopbackServer() { close(); }

bool LoopbackServer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

void LoopbackServer::close()
{
    server_.close();
    for (const Request &r : std::as_const(queue_))
        if (r.socket)
            r.socket->abort();
    queue_.clear();
}

void LoopbackServer::cancel()
{
    cancelled_ = true;
    close();
    if (waiting_)
        waiting_->fire();
}

void LoopbackServer::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackServer::onReadable(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxHead)
            socket->abort();
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QVariant());
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr); // one request per connection
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    Request request;
    request.method = requestLine[0];
    request.url = QUrl::fromEncoded(requestLine[1], QUrl::TolerantMode);
    request.socket = socket;
    queue_.append(request);
    if (waiting_)
        waiting_->fire();
}

QCoro::Task<std::optional<LoopbackServer::Request>> LoopbackServer::next(std::chrono::milliseconds idle)
{
    QPointer<LoopbackServer> self(this);
    if (cancelled_)
        co_return std::nullopt;
    if (queue_.isEmpty()) {
        Wakeup wake;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&wake] { wake.fire(); });
        timer.start(idle);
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
    QTcpSocket *socket = request.socket;
    if (!socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    // The page must reach the browser even when the server closes right after answering.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace wavorly
