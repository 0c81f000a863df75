#pragma once
// One GET of a station's stream over a plain TCP (or TLS) socket of our own, asking for ICY metadata,
// for the readers that need a connection of their own to it (the title reader, the capture). Not
// QNetworkAccessManager: old SHOUTcast servers answer "ICY 200 OK", which Qt's HTTP parser refuses.
//
// Redirects are followed as Qt follows them (up to 50, never from https to http). headReady() then
// carries the final response head, body() the body bytes (chunked transfer coding removed), and
// finished() ends the connection once: with an empty error when the body ended in order (its length
// reached, its last chunk, or the server closing a body without either), else with a short text that
// never holds the URL (it may carry a session token). A slot may close() the connection, and delete its
// owner only through deleteLater(); after close() nothing more arrives. Time limits are the caller's.

#include "services/IcyResponseHead.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpSocket;

namespace wavorly {

class IcyStreamConnection : public QObject
{
    Q_OBJECT
public:
    // `readBufferBytes` bounds what the socket holds unread, so a fast station never grows memory.
    explicit IcyStreamConnection(qint64 readBufferBytes, QObject *parent = nullptr);
    ~IcyStreamConnection() override;

    // Closes any previous connection and opens a GET of `url`, an http or https URL with a host.
    void open(const QUrl &url);
    void close();
    // Whether headReady() has been emitted for this connection.
    bool headSeen() const { return headSeen_; }

Q_SIGNALS:
    void headReady(const wavorly::IcyResponseHead &head);
    void body(const QByteArray &bytes);
    void finished(const QString &error);

private:
    // How the body ends: when the server closes, after Content-Length bytes, or with the last chunk.
    enum class Framing { UntilClose, Length, Chunked };

    void connectTo(const QUrl &url);
    void sendRequest();
    void onReadyRead();
    void onSocketGone();
    // Each takes bytes read off the socket; false when the connection ended or a slot closed it.
    bool take(const QByteArray &bytes);
    bool acceptHead();
    bool takeBody(const QByteArray &bytes);
    bool emitBody(const QByteArray &bytes);
    void followRedirect(const QByteArray &location);
    void end(const QString &error);
    void closeSocket();

    qint64 readBufferBytes_;
    QPointer<QTcpSocket> socket_; // a QSslSocket for https
    QUrl url_;                    // of the current hop
    int redirectsLeft_ = 0;
    std::unique_ptr<IcyResponseHead> head_; // while the head is read
    bool headSeen_ = false;
    Framing framing_ = Framing::UntilClose;
    qint64 bodyLeft_ = 0; // Framing::Length
    std::unique_ptr<IcyChunkedBody> chunked_;
    // Bumped by every open, redirect and close, so nothing queued for an old connection ever fires.
    quint64 generation_ = 0;
};

} // namespace wavorly
