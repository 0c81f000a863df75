#pragma once
// The one-shot HTTP server on 127.0.0.1 that receives the browser's redirect after sign-in. It serves
// one request at a time, in order of arrival, and answers each before reading the next. Any local
// process can connect to it, so it holds few connections at once, closes those that send no request,
// and keeps accepting when the process runs out of descriptors.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QCoroTask>
#include <optional>
#include <vector>

class QTcpSocket;

namespace wavorly {

class Wakeup;

class LoopbackServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QUrl url;               // path and query as the browser sent them
        quint64 connection = 0; // the connection that respond() answers
    };

    LoopbackServer();
    ~LoopbackServer() override;

    bool listen(); // 127.0.0.1, a port the system chooses
    quint16 port() const { return server_.serverPort(); }
    // The next request, or none once `deadline` has passed without one. A request whose peer has gone
    // is still given; answering it does nothing.
    QCoro::Task<std::optional<Request>> next(QDeadlineTimer deadline);
    // Sends the answer and closes the connection; the answer still goes out after close().
    void respond(const Request &request, int status, const QByteArray &contentType, const QByteArray &body);
    void close();
    // Stops listening and ends a pending next() with none, at once; later calls of next() give none too.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    struct Connection
    {
        quint64 id = 0;
        QTcpSocket *socket = nullptr; // a child of server_; deleted only by drop() or with server_
        QByteArray head;
        bool complete = false; // its request is queued or handed out, waiting for respond()
    };

    void onConnection();
    void onReadable(quint64 id);
    void onAcceptError();
    std::vector<Connection>::iterator find(quint64 id);
    void drop(quint64 id);
    bool dropOldestIdle();

    QTcpServer server_;
    std::vector<Connection> connections_; // oldest first
    QList<Request> queue_;
    QTimer acceptRetry_;
    quint64 nextId_ = 1;
    Wakeup *waiting_ = nullptr;
    bool cancelled_ = false;
};

} // namespace wavorly
