#pragma once
// The one-shot HTTP server on 127.0.0.1 that receives the browser's redirect after sign-in. It serves
// one request at a time, in order of arrival, and answers each before reading the next.

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

namespace wavorly {

class Wakeup;

class LoopbackServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QUrl url; // path and query as the browser sent them
        QTcpSocket *socket = nullptr;
    };

    LoopbackServer();
    ~LoopbackServer() override;

    bool listen(); // 127.0.0.1, a port the system chooses
    quint16 port() const { return server_.serverPort(); }
    // The next request, or none when `idle` passes without one.
    QCoro::Task<std::optional<Request>> next(std::chrono::milliseconds idle);
    void respond(const Request &request, int status, const QByteArray &contentType, const QByteArray &body);
    void close();
    // Stops listening and ends a pending next() with none, at once; later calls of next() give none too.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer server_;
    QList<Request> queue_;
    Wakeup *waiting_ = nullptr;
    bool cancelled_ = false;
};

} // namespace wavorly
