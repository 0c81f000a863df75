#include "HostileStation.h"

#include "HttpRequestHead.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

#include <memory>

namespace wavorly::test {

bool HostileStation::listen()
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection())
            serve(socket);
    });
    return server_.listen(QHostAddress::LocalHost);
}

QUrl HostileStation::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

QByteArray HostileStation::block(const QByteArray &text)
{
    QByteArray padded = text;
    while (padded.size() % 16)
        padded.append('\0');
    return char(padded.size() / 16) + padded;
}

void HostileStation::send(const QByteArray &bytes)
{
    for (const QPointer<QTcpSocket> &s : std::as_const(sockets_))
        if (s && s->state() == QAbstractSocket::ConnectedState)
            s->write(bytes);
}

namespace {

void resetConnection(QTcpSocket *socket)
{
    socket->flush();
    socket->waitForBytesWritten(1000);
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

} // namespace

void HostileStation::closeAll(bool reset)
{
    for (const QPointer<QTcpSocket> &s : std::as_const(sockets_)) {
        if (!s)
            continue;
        if (reset)
            resetConnection(s);
        else
            s->disconnectFromHost();
    }
}

void HostileStation::relay(const QUrl &upstream, int metaint, const QByteArray &contentType)
{
    upstream_ = upstream;
    metaint_ = metaint;
    relayType_ = contentType;
}

void HostileStation::setTitle(const QString &title)
{
    title_ = title.toUtf8();
    ++titleVersion_;
}

void HostileStation::titlesBeforeLinks(const QStringList &titles)
{
    linkTitles_ = titles;
    titlesBeforeLinks_ = true;
}

void HostileStation::serve(QTcpSocket *socket)
{
    ++connections_;
    sockets_.append(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!takeHttpRequest(*buffer))
            return;
        disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        if (upstream_.isValid()) {
            startRelay(socket);
            return;
        }
        socket->write(head + "\r\n\r\n" + body);
        switch (after) {
        case After::Close:
            socket->disconnectFromHost(); // after what is written has gone out
            break;
        case After::Stall:
            break;
        case After::Reset:
            resetConnection(socket);
            break;
        }
    });
}

void HostileStation::startRelay(QTcpSocket *client)
{
    auto *up = new QTcpSocket(client);
    struct State
    {
        bool headDone = false;
        QByteArray head;
        qint64 count = 0;
        quint64 sentVersion = 0;
        QByteArray ahead; // titles before links: upstream bytes not yet relayed
    };
    auto state = std::make_shared<State>();
    connect(up, &QTcpSocket::connected, up, [this, up] {
        QByteArray target = upstream_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        up->write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    });
    connect(up, &QTcpSocket::readyRead, client, [this, up, client, state] {
        QByteArray bytes = up->readAll();
        if (!state->headDone) {
            state->head += bytes;
            const qsizetype end = state->head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            state->headDone = true;
            bytes = state->head.mid(end + 4);
            client->write("HTTP/1.0 200 OK\r\nContent-Type: " + relayType_ +
                          "\r\nicy-metaint: " + QByteArray::number(metaint_) + "\r\n\r\n");
        }
        QByteArray out;
        if (titlesBeforeLinks_) {
            // Whole intervals only, each once the one after it is here too, to see whether a link
            // begins there.
            state->ahead += bytes;
            while (state->ahead.size() >= 2 * qsizetype(metaint_)) {
                const QByteArray interval = state->ahead.left(metaint_);
                out += interval;
                relayed_ += interval;
                state->ahead.remove(0, metaint_);
                bool linkNext = false;
                for (qsizetype at = state->ahead.indexOf("OggS"); at >= 0 && at < metaint_ && !linkNext;
                     at = state->ahead.indexOf("OggS", at + 1))
                    linkNext = at + 5 < state->ahead.size() && (uchar(state->ahead[at + 5]) & 0x02);
                if (linkNext && !linkTitles_.isEmpty())
                    out += block("StreamTitle='" + linkTitles_.takeFirst().toUtf8() + "';");
                else
                    out += char(0);
            }
            client->write(out);
            return;
        }
        relayed_ += bytes;
        qsizetype i = 0;
        while (i < bytes.size()) {
            const qsizetype take = qMin<qsizetype>(metaint_ - state->count, bytes.size() - i);
            out += bytes.mid(i, take);
            i += take;
            state->count += take;
            if (state->count == metaint_) {
                state->count = 0;
                if (state->sentVersion != titleVersion_) {
                    state->sentVersion = titleVersion_;
                    out += block("StreamTitle='" + title_ + "';");
                } else {
                    out += char(0);
                }
            }
        }
        client->write(out);
    });
    connect(up, &QTcpSocket::disconnected, client, [this, client, state] {
        // What was held back goes out at the end of the stream, with empty blocks.
        QByteArray out;
        for (qsizetype i = 0; i < state->ahead.size(); i += metaint_) {
            const QByteArray interval = state->ahead.mid(i, metaint_);
            out += interval;
            relayed_ += interval;
            if (interval.size() == metaint_)
                out += char(0);
        }
        state->ahead.clear();
        client->write(out);
        client->disconnectFromHost();
    });
    up->connectToHost(QHostAddress::LocalHost, quint16(upstream_.port()));
}

} // namespace wavorly::test
