/*
 * Fetches a stream over a raw socket and reports its head, body bytes and end as signals. Bytes
 * flow from onReadyRead() through take(), which feeds the head parser until the head is complete
 * and takeBody() from then on; a redirect closes the socket and starts again with connectTo().
 * Every slot called on the way may close, reopen or delete this object, so code that continues
 * after a signal first checks a QPointer and generation_. closeSocket() is the one place that
 * drops a connection, and it bumps generation_ so that late queued calls are ignored.
 */
#include "services/IcyStreamConnection.h"

#include "core/Redact.h"

#include <QTcpSocket>
#include <QTimer>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <algorithm>
#include <utility>

namespace wavorly {

namespace {

// Also the most that one body() signal carries, since removing the chunk framing only shrinks a
// piece.
constexpr qint64 kStreamReadChunkBytes = 16 * 1024;
// As many as Qt follows by default.
constexpr int kMaxRedirects = 50;

// Socket error texts may name the host, and a station URL may carry the account's session token: nothing
// of them is passed on unscrubbed.
QString socketError(const QTcpSocket *socket)
{
    // This is the value of a socket that has reported no error, so its error text would say
    // nothing useful.
    return socket->error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("connection closed")
                                                                   : redactSecrets(socket->errorString());
}

bool isHttps(const QUrl &url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0; }

// The codes Qt follows.
bool isRedirect(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 305 || code == 307 || code == 308;
}

QByteArray requestFor(const QUrl &url)
{
    // The target keeps path and query in encoded form. A URL with a query but no path gives
    // "?id=1", which becomes "/?id=1" below.
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 host without its brackets, and the Host header needs them to tell the
    // address from the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    // port() is -1 when the URL names none. Port 80 on http is left out as the default, while 8000
    // is sent as ":8000".
    if (port >= 0 && port != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nIcy-MetaData: 1\r\n"
                         // Streams are not compressed in transit; a compressed one would be inflated in memory.
                         "Accept-Encoding: identity\r\n"
                         // What Qt sent for us before; some stations turn away requests without one.
                         "User-Agent: Mozilla/5.0\r\n"
                         "Connection: close\r\n";
    if (!url.userName().isEmpty()) {
        // Decoded first, because Basic credentials are the plain name and password, not their
        // percent-encoded form.
        const QString credentials =
            url.userName(QUrl::FullyDecoded) + u':' + url.password(QUrl::FullyDecoded);
        request += "Authorization: Basic " + credentials.toUtf8().toBase64() + "\r\n";
    }
    return request + "\r\n";
}

} // namespace

IcyStreamConnection::IcyStreamConnection(qint64 readBufferBytes, QObject *parent)
    : QObject(parent), readBufferBytes_(readBufferBytes)
{
}

// Drops the socket without emitting finished().
IcyStreamConnection::~IcyStreamConnection() { closeSocket(); }

void IcyStreamConnection::open(const QUrl &url)
{
    closeSocket();
    // Refilled here and not in connectTo(), which also runs for every redirect hop and would make
    // the allowance endless.
    redirectsLeft_ = kMaxRedirects;
    connectTo(url);
}

void IcyStreamConnection::close() { closeSocket(); }

// Expects closeSocket() to have run just before: it overwrites socket_, and the generation it
// captures must be the new one.
void IcyStreamConnection::connectTo(const QUrl &url)
{
    url_ = url;
    head_ = std::make_unique<IcyResponseHead>();
    headSeen_ = false;
    QTcpSocket *socket = nullptr;
#if QT_CONFIG(ssl)
    QSslSocket *tls = isHttps(url) ? new QSslSocket(this) : nullptr;
    socket = tls;
#else
    if (isHttps(url)) {
        const quint64 generation = generation_;
        // Reported from the event loop, so finished() is not emitted while the caller is still
        // inside open(). A close() in between changes the generation and cancels it.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == generation_)
                end(QStringLiteral("TLS is not available"));
        });
        return;
    }
#endif
    if (!socket)
        socket = new QTcpSocket(this);
    socket_ = socket;
    // Once the buffer is full the socket stops reading, and TCP flow control holds the sender
    // back.
    socket->setReadBufferSize(readBufferBytes_);
    connect(socket, &QIODevice::readyRead, this, &IcyStreamConnection::onReadyRead);
    // Queued: a socket may fail from inside connectToHost(), which open() calls, and what it still
    // holds is read before its end counts.
    const quint64 generation = generation_;
    // One closing socket can raise both signals below. The first call that ends the connection
    // bumps generation_, so the second does nothing.
    const auto gone = [this, generation] {
        if (generation == generation_)
            onSocketGone();
    };
    connect(socket, &QAbstractSocket::errorOccurred, this, gone, Qt::QueuedConnection);
    connect(socket, &QAbstractSocket::disconnected, this, gone, Qt::QueuedConnection);
    const QString host = url.host(QUrl::FullyEncoded);
#if QT_CONFIG(ssl)
    if (tls) {
        // The request waits for the handshake, not just the TCP connection. No handler ignores
        // certificate errors, so QSslSocket fails the connection on them.
        connect(tls, &QSslSocket::encrypted, this, &IcyStreamConnection::sendRequest);
        tls->connectToHostEncrypted(host, quint16(url.port(443)));
        return;
    }
#endif
    connect(socket, &QAbstractSocket::connected, this, &IcyStreamConnection::sendRequest);
    socket->connectToHost(host, quint16(url.port(80)));
}

void IcyStreamConnection::sendRequest()
{
    if (socket_)
        socket_->write(requestFor(url_));
}

void IcyStreamConnection::onReadyRead()
{
    const quint64 generation = generation_;
    // Reads until the socket is empty, since bytes left behind are not announced again until more
    // arrive. The generation is compared because a slot may have opened another connection.
    while (socket_ && generation == generation_ && socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kStreamReadChunkBytes);
        if (chunk.isEmpty() || !take(chunk))
            return;
    }
}

bool IcyStreamConnection::take(const QByteArray &bytes)
{
    // acceptHead() moves head_ away, so a null head_ means that the body has begun.
    if (!head_)
        return takeBody(bytes);
    const qsizetype used = head_->feed(bytes);
    switch (head_->status()) {
    case IcyResponseHead::Status::Reading:
        return true;
    case IcyResponseHead::Status::TooLong:
        end(QStringLiteral("response head too long"));
        return false;
    case IcyResponseHead::Status::Invalid:
        end(QStringLiteral("invalid response head"));
        return false;
    case IcyResponseHead::Status::Complete:
        break;
    }
    // One read can hold the end of the head and the start of the body: of 1000 bytes with 300
    // used, 700 go on as body.
    return acceptHead() && takeBody(bytes.sliced(used));
}

bool IcyStreamConnection::acceptHead()
{
    // Held locally, because a slot of headReady() may close the connection, which would destroy
    // head_ while the signal still refers to it.
    const std::unique_ptr<IcyResponseHead> head = std::move(head_);
    const int code = head->statusCode();
    if (isRedirect(code)) {
        followRedirect(head->header("location"));
        return false;
    }
    // The last transfer coding decides; a length that is not a number is read as none, as Qt reads it.
    const QByteArray codings = head->header("transfer-encoding");
    const QByteArray length = head->header("content-length").trimmed();
    qint64 bytes = -1;
    bool ok = false;
    // "gzip, chunked" is chunked, "chunked, gzip" is not. A missing header still splits into one
    // empty item, so last() has something to read. Chunked wins over any Content-Length.
    if (codings.split(',').last().trimmed().toLower() == "chunked") {
        framing_ = Framing::Chunked;
        chunked_ = std::make_unique<IcyChunkedBody>();
    } else if (code == 204 || ((bytes = length.toLongLong(&ok, 10)), ok && bytes >= 0)) {
        framing_ = Framing::Length;
        bodyLeft_ = code == 204 ? 0 : bytes;
    } else {
        framing_ = Framing::UntilClose;
    }
    // Set before the signal, so a slot that asks headSeen() gets true.
    headSeen_ = true;
    const QPointer<IcyStreamConnection> self(this);
    const quint64 generation = generation_;
    emit headReady(*head);
    if (!self || generation != generation_)
        return false;
    // A body of no bytes would never bring a later read to end it, so it ends here.
    if (framing_ == Framing::Length && bodyLeft_ == 0) {
        end({});
        return false;
    }
    return true;
}

bool IcyStreamConnection::takeBody(const QByteArray &bytes)
{
    switch (framing_) {
    case Framing::UntilClose:
        return emitBody(bytes);
    case Framing::Length: {
        // Bytes past the announced length are dropped: with 100 left and 150 read, 100 are emitted
        // and the stream ends.
        const qsizetype n = qsizetype(std::min<qint64>(bodyLeft_, bytes.size()));
        bodyLeft_ -= n;
        if (!emitBody(n == bytes.size() ? bytes : bytes.first(n)))
            return false;
        if (bodyLeft_ > 0)
            return true;
        end({});
        return false;
    }
    case Framing::Chunked: {
        QByteArray data;
        const IcyChunkedBody::Status status = chunked_->feed(bytes, data);
        // Data decoded ahead of a fault or the last chunk is delivered before finished().
        if (!emitBody(data))
            return false;
        if (status == IcyChunkedBody::Status::Reading)
            return true;
        end(status == IcyChunkedBody::Status::Done ? QString() : QStringLiteral("invalid chunked body"));
        return false;
    }
    }
    return false;
}

bool IcyStreamConnection::emitBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    const QPointer<IcyStreamConnection> self(this);
    const quint64 generation = generation_;
    emit body(bytes);
    // `self` is tested first, since generation_ cannot be read once a slot has deleted this
    // object.
    return self && generation == generation_;
}

void IcyStreamConnection::followRedirect(const QByteArray &location)
{
    QUrl target = QUrl::fromEncoded(location);
    if (location.isEmpty() || !target.isValid()) {
        end(QStringLiteral("redirect without a valid location"));
        return;
    }
    // Tested before the decrement takes effect, so 50 redirects are followed and the 51st ends the
    // connection.
    if (redirectsLeft_-- <= 0) {
        end(QStringLiteral("too many redirects"));
        return;
    }
    // Resolved against the current hop, not the first URL, and before the checks below, which need
    // a scheme and a host.
    if (target.isRelative())
        target = url_.resolved(target);
    const QString scheme = target.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || target.host().isEmpty()) {
        end(QStringLiteral("unsupported redirect"));
        return;
    }
    if (isHttps(url_) && scheme == u"http") {
        end(QStringLiteral("insecure redirect"));
        return;
    }
    // Must come before connectTo(): the new generation keeps the old socket's queued end from
    // ending the new hop.
    closeSocket();
    connectTo(target);
}

void IcyStreamConnection::onSocketGone()
{
    if (!socket_)
        return;
    // Whatever the socket still holds counts first.
    const QPointer<IcyStreamConnection> self(this);
    const quint64 generation = generation_;
    // The last bytes may complete the head or the body and end the connection, hence the checks
    // that follow.
    onReadyRead();
    if (!self || generation != generation_ || !socket_)
        return;
    const QAbstractSocket::SocketError error = socket_->error();
    // Without a complete head even an orderly close is a failure.
    if (!headSeen_) {
        end(socketError(socket_));
        return;
    }
    // A server ends a body without a length by closing the connection, and a reset reads the same.
    const bool closed =
        error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError;
    // A body with a length or in chunks that gets here was cut short, so it ends with an error
    // even if the server closed normally.
    end(framing_ == Framing::UntilClose && closed ? QString() : socketError(socket_));
}

void IcyStreamConnection::end(const QString &error)
{
    // Closed before the signal, so a slot may call open() at once without its new connection being
    // torn down here.
    closeSocket();
    emit finished(error);
}

void IcyStreamConnection::closeSocket()
{
    ++generation_;
    head_.reset();
    chunked_.reset();
    framing_ = Framing::UntilClose;
    bodyLeft_ = 0;
    if (QTcpSocket *socket = socket_.data()) {
        socket_ = nullptr;
        // Disconnected before abort(), which can emit signals that would otherwise come back into
        // this object.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Deleted later, since this may run inside one of the socket's signals.
        socket->deleteLater();
    }
}

} // namespace wavorly
