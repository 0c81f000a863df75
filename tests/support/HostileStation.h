#pragma once
// A small stream server on 127.0.0.1 for what a real Icecast never sends: crafted heads and bodies,
// metadata at odd intervals, silence after the head, a close in the middle of a block. In relay mode it
// forwards a real upstream mount (Icecast) with ICY metadata blocks of its own woven in, whose title a test
// sets at chosen moments.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>

class QTcpSocket;

namespace wavorly::test {

class HostileStation : public QObject
{
public:
    enum class After { Close, Stall, Reset };

    // Scripted mode: each connection gets `head` (status line and fields, without the blank line), the
    // blank line, then `body`, then what `after` says.
    QByteArray head;
    QByteArray body;
    After after = After::Close;

    bool listen();
    QUrl url(const QString &path = QStringLiteral("/stream")) const;
    int connections() const { return connections_; }

    // Sends more bytes to every open connection.
    void send(const QByteArray &bytes);
    // Ends every open connection, with a TCP reset when `reset`.
    void closeAll(bool reset = false);

    // Relay mode: each connection is forwarded from `upstream` (an http URL on loopback) with an
    // "icy-metaint" of `metaint` and the given content type.
    void relay(const QUrl &upstream, int metaint, const QByteArray &contentType);
    // The title of the next metadata block of every relayed connection; empty blocks until set.
    void setTitle(const QString &title);
    // Instead of setTitle: the next of these titles goes into the last metadata block before each new
    // Ogg link (a beginning-of-stream page), less than one interval of audio ahead of it, as a relay
    // whose titles run a little early sends them. Relaying then lags one interval behind upstream.
    void titlesBeforeLinks(const QStringList &titles);
    // The body bytes relayed so far (without the metadata blocks), over every connection.
    QByteArray relayed() const { return relayed_; }

    // One ICY metadata block: the length byte, then the text padded with zero bytes to a multiple of 16.
    static QByteArray block(const QByteArray &text);

private:
    struct Relay;
    void serve(QTcpSocket *socket);
    void startRelay(QTcpSocket *client);

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
    int connections_ = 0;
    QUrl upstream_;
    int metaint_ = 0;
    QByteArray relayType_;
    QByteArray title_;
    quint64 titleVersion_ = 0;
    QStringList linkTitles_;
    bool titlesBeforeLinks_ = false;
    QByteArray relayed_;
};

} // namespace wavorly::test
