#include "services/IcyMetadataReader.h"

#include "audio/IcyTitles.h"
#include "core/Clock.h"
#include "core/Redact.h"
#include "services/IcyResponseHead.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <algorithm>
#include <utility>

namespace wavorly {

namespace {

// The socket stops reading once this much is waiting, so a fast server never grows our memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr qint64 kReadChunkBytes = 16 * 1024;
// As many as Qt follows by default.
constexpr int kMaxRedirects = 50;

const QString kPrefix = QStringLiteral("IcyMetadataReader: ");

QString connectError(const QString &error) { return kPrefix + QStringLiteral("connect error: ") + error; }

// Socket error texts may name the host, and a station URL may carry the account's session token: nothing
// of them is logged unscrubbed.
QString socketError(const QTcpSocket *socket)
{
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
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port >= 0 && port != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nIcy-MetaData: 1\r\n"
                         // Streams are not compressed in transit, and the audio is only counted and dropped.
                         "Accept-Encoding: identity\r\n"
                         // What Qt sent for us before; some stations turn away requests without one.
                         "User-Agent: Mozilla/5.0\r\n"
                         "Connection: close\r\n";
    if (!url.userName().isEmpty()) {
        const QString credentials =
            url.userName(QUrl::FullyDecoded) + u':' + url.password(QUrl::FullyDecoded);
        request += "Authorization: Basic " + credentials.toUtf8().toBase64() + "\r\n";
    }
    return request + "\r\n";
}

} // namespace

IcyMetadataReader::IcyMetadataReader(QObject *parent) : IcyMetadataReader(Clock::system(), parent) {}

IcyMetadataReader::IcyMetadataReader(std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), clock_(std::move(clock)), headTimer_(clock_->createTimer())
{
    headTimer_->setCallback([this] { end(connectError(QStringLiteral("no response head in time"))); });
}

IcyMetadataReader::~IcyMetadataReader() { close(); }

void IcyMetadataReader::titleStream(const QUrl &url)
{
    close();
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == u"http" || scheme == u"https";
    if (!web || !url.isValid() || url.host().isEmpty()) {
        const QString error = web ? QStringLiteral("invalid URL")
                                  : QStringLiteral("unsupported URL scheme \"%1\"").arg(scheme);
        // Ended from the event loop like every other end, so a caller that connects after this call
        // still hears it.
        const quint64 generation = generation_;
        QTimer::singleShot(0, this, [this, generation, error] {
            if (generation == generation_)
                end(connectError(error));
        });
        return;
    }
    redirectsLeft_ = kMaxRedirects;
    headTimer_->start(headTimeLimit, false);
    connectTo(url);
}

void IcyMetadataReader::close() { dropConnection(); }

void IcyMetadataReader::connectTo(const QUrl &url)
{
    url_ = url;
    head_ = std::make_unique<IcyResponseHead>();
    QTcpSocket *socket = nullptr;
#if QT_CONFIG(ssl)
    QSslSocket *tls = isHttps(url) ? new QSslSocket(this) : nullptr;
    socket = tls;
#else
    if (isHttps(url)) {
        const quint64 generation = generation_;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == generation_)
                end(connectError(QStringLiteral("TLS is not available")));
        });
        return;
    }
#endif
    if (!socket)
        socket = new QTcpSocket(this);
    socket_ = socket;
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QIODevice::readyRead, this, &IcyMetadataReader::onReadyRead);
    // Queued: a socket may fail from inside connectToHost(), which titleStream() calls, and what it
    // still holds is read before its end counts.
    const quint64 generation = generation_;
    const auto gone = [this, generation] {
        if (generation == generation_)
            onSocketGone();
    };
    connect(socket, &QAbstractSocket::errorOccurred, this, gone, Qt::QueuedConnection);
    connect(socket, &QAbstractSocket::disconnected, this, gone, Qt::QueuedConnection);
    const QString host = url.host(QUrl::FullyEncoded);
#if QT_CONFIG(ssl)
    if (tls) {
        connect(tls, &QSslSocket::encrypted, this, &IcyMetadataReader::sendRequest);
        tls->connectToHostEncrypted(host, quint16(url.port(443)));
        return;
    }
#endif
    connect(socket, &QAbstractSocket::connected, this, &IcyMetadataReader::sendRequest);
    socket->connectToHost(host, quint16(url.port(80)));
}

void IcyMetadataReader::sendRequest()
{
    if (socket_)
        socket_->write(requestFor(url_));
}

void IcyMetadataReader::onReadyRead()
{
    const quint64 generation = generation_;
    while (socket_ && generation == generation_ && socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kReadChunkBytes);
        if (chunk.isEmpty() || !take(chunk))
            return;
    }
}

bool IcyMetadataReader::take(const QByteArray &bytes)
{
    if (!head_)
        return takeBody(bytes);
    const qsizetype used = head_->feed(bytes);
    switch (head_->status()) {
    case IcyResponseHead::Status::Reading:
        return true;
    case IcyResponseHead::Status::TooLong:
        end(connectError(QStringLiteral("response head too long")));
        return false;
    case IcyResponseHead::Status::Invalid:
        end(connectError(QStringLiteral("invalid response head")));
        return false;
    case IcyResponseHead::Status::Complete:
        break;
    }
    return acceptHead() && takeBody(bytes.sliced(used));
}

bool IcyMetadataReader::acceptHead()
{
    const std::unique_ptr<IcyResponseHead> head = std::move(head_);
    const int code = head->statusCode();
    if (isRedirect(code)) {
        followRedirect(head->header("location"));
        return false;
    }
    if (code < 200 || code > 299) {
        end(connectError(QStringLiteral("HTTP ") + QString::number(code)));
        return false;
    }
    if (!head->hasHeader("icy-metaint")) {
        end(kPrefix + QStringLiteral("server does not support ICY metadata"));
        return false;
    }
    bool ok = false;
    const qint64 metaint = head->header("icy-metaint").trimmed().toLongLong(&ok, 10);
    if (!ok || metaint <= 0) {
        end(connectError(QStringLiteral("invalid icy-metaint header")));
        return false;
    }
    headTimer_->stop();
    // The last transfer coding decides; a length that is not a number is read as none, as Qt reads it.
    const QByteArray codings = head->header("transfer-encoding");
    const QByteArray length = head->header("content-length").trimmed();
    qint64 bytes = -1;
    if (codings.split(',').last().trimmed().toLower() == "chunked") {
        framing_ = Framing::Chunked;
        chunked_ = std::make_unique<IcyChunkedBody>();
    } else if (code == 204 || ((bytes = length.toLongLong(&ok, 10)), ok && bytes >= 0)) {
        framing_ = Framing::Length;
        bodyLeft_ = code == 204 ? 0 : bytes;
    } else {
        framing_ = Framing::UntilClose;
    }
    parser_ = std::make_unique<IcyMetadataParser>(metaint);
    if (framing_ == Framing::Length && bodyLeft_ == 0) {
        end({});
        return false;
    }
    return true;
}

bool IcyMetadataReader::takeBody(const QByteArray &bytes)
{
    switch (framing_) {
    case Framing::UntilClose:
        return feedParser(bytes);
    case Framing::Length: {
        const qsizetype n = qsizetype(std::min<qint64>(bodyLeft_, bytes.size()));
        bodyLeft_ -= n;
        if (!feedParser(n == bytes.size() ? bytes : bytes.first(n)))
            return false;
        if (bodyLeft_ > 0)
            return true;
        end({});
        return false;
    }
    case Framing::Chunked: {
        QByteArray data;
        const IcyChunkedBody::Status status = chunked_->feed(bytes, data);
        if (!feedParser(data))
            return false;
        if (status == IcyChunkedBody::Status::Reading)
            return true;
        if (status == IcyChunkedBody::Status::Done)
            end({});
        else
            end(kPrefix + QStringLiteral("stream error: invalid chunked body"));
        return false;
    }
    }
    return false;
}

bool IcyMetadataReader::feedParser(const QByteArray &audio)
{
    if (audio.isEmpty())
        return true;
    const QPointer<IcyMetadataReader> self(this);
    const quint64 generation = generation_;
    const QStringList titles = parser_->feed(audio);
    for (const QString &title : titles) {
        emit titleChanged(title);
        if (!self || generation != generation_)
            return false;
    }
    return true;
}

void IcyMetadataReader::followRedirect(const QByteArray &location)
{
    QUrl target = QUrl::fromEncoded(location);
    if (location.isEmpty() || !target.isValid()) {
        end(connectError(QStringLiteral("redirect without a valid location")));
        return;
    }
    if (redirectsLeft_-- <= 0) {
        end(connectError(QStringLiteral("too many redirects")));
        return;
    }
    if (target.isRelative())
        target = url_.resolved(target);
    const QString scheme = target.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || target.host().isEmpty()) {
        end(connectError(QStringLiteral("unsupported redirect")));
        return;
    }
    if (isHttps(url_) && scheme == u"http") {
        end(connectError(QStringLiteral("insecure redirect")));
        return;
    }
    closeSocket();
    connectTo(target);
}

void IcyMetadataReader::onSocketGone()
{
    if (!socket_)
        return;
    // Whatever the socket still holds counts first.
    const QPointer<IcyMetadataReader> self(this);
    const quint64 generation = generation_;
    onReadyRead();
    if (!self || generation != generation_ || !socket_)
        return;
    const QAbstractSocket::SocketError error = socket_->error();
    if (head_ || !parser_) {
        end(connectError(socketError(socket_)));
        return;
    }
    // A server ends a body without a length by closing the connection, and a reset reads the same.
    const bool closed =
        error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError;
    if (framing_ == Framing::UntilClose && closed)
        end({});
    else
        end(kPrefix + QStringLiteral("stream error: ") + socketError(socket_));
}

void IcyMetadataReader::end(const QString &logLine)
{
    if (!logLine.isEmpty())
        qInfo().noquote() << logLine;
    dropConnection();
    emit finished();
}

void IcyMetadataReader::closeSocket()
{
    ++generation_;
    head_.reset();
    parser_.reset();
    chunked_.reset();
    framing_ = Framing::UntilClose;
    bodyLeft_ = 0;
    if (QTcpSocket *socket = socket_.data()) {
        socket_ = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Deleted later, since this may run inside one of the socket's signals.
        socket->deleteLater();
    }
}

void IcyMetadataReader::dropConnection()
{
    closeSocket();
    headTimer_->stop();
}

} // namespace wavorly
