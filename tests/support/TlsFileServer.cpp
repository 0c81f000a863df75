#include "TlsFileServer.h"

#include <QFile>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace wavorly::test {

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TlsFileServer::TlsFileServer(const QString &tlsDir, QObject *parent)
    : QTcpServer(parent), certificate_(readFile(tlsDir + QStringLiteral("/server.pem")), QSsl::Pem),
      key_(readFile(tlsDir + QStringLiteral("/server.key")), QSsl::Rsa, QSsl::Pem)
{
}

QList<QSslCertificate> TlsFileServer::caCertificates(const QString &tlsDir)
{
    return QSslCertificate::fromPath(tlsDir + QStringLiteral("/ca.pem"), QSsl::Pem);
}

bool TlsFileServer::start()
{
    return !certificate_.isNull() && !key_.isNull() && listen(QHostAddress::LocalHost, 0);
}

QString TlsFileServer::url(const QByteArray &path) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()) + QString::fromLatin1(path);
}

void TlsFileServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        answer(socket, first.value(1));
    });
    socket->startServerEncryption();
}

void TlsFileServer::answer(QSslSocket *socket, const QByteArray &path)
{
    requests_[path] += 1;
    const Answer a = answers_.value(path, Answer{404, QByteArrayLiteral("not found")});
    const qint64 length = a.streamedBytes > 0 ? a.streamedBytes : a.body.size();
    const QPointer<QSslSocket> guard(socket);
    auto writeHead = [this, guard, a, length] {
        if (!guard)
            return;
        QSslSocket *s = guard;
        s->write("HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\nContent-Type: font/otf\r\nContent-Length: " +
                 QByteArray::number(length) + "\r\nConnection: close\r\n\r\n");
        if (a.streamedBytes <= 0) {
            s->write(a.body);
            s->disconnectFromHost();
            return;
        }
        lastStreamed_ = 0;
        lastCompleted_ = false;
        lastEnded_ = false;
        auto sent = std::make_shared<qint64>(0);
        auto next = [this, guard, a, sent] {
            if (!guard || guard->bytesToWrite() > 0)
                return;
            const qint64 n = std::min(a.chunkSize, a.streamedBytes - *sent);
            if (n <= 0)
                return;
            guard->write(QByteArray(n, 'x'));
            *sent += n;
            lastStreamed_ = *sent;
            if (*sent >= a.streamedBytes) {
                lastCompleted_ = true;
                guard->disconnectFromHost();
            }
        };
        connect(s, &QSslSocket::encryptedBytesWritten, s, next);
        // A steady tick as well, in case the last write signal came while bytes were still queued.
        auto *tick = new QTimer(s);
        connect(tick, &QTimer::timeout, s, next);
        tick->start(2);
        connect(s, &QSslSocket::disconnected, this, [this] { lastEnded_ = true; });
        next();
    };
    if (a.delay.count() > 0)
        QTimer::singleShot(a.delay, socket, writeHead);
    else
        writeHead();
}

} // namespace wavorly::test
