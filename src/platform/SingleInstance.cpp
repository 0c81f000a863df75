#include "platform/SingleInstance.h"

#include "core/OwnerOnly.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace wavorly {

namespace {

// A socket path must fit sun_path (108 bytes), and Qt binds it in a temporary folder beside it first.
constexpr qsizetype kSocketPathBudget = 80;
// How long a later start keeps asking: the instance may have taken the lock and not yet listen.
constexpr int kAskForMs = 5000;
constexpr int kAnswerMs = 2000;
// A request is one short line; a peer that sends more, or nothing, is dropped.
constexpr qsizetype kMaxRequest = 64;
constexpr int kRequestIdleMs = 2000;

void say(const QString &line)
{
    qInfo().noquote() << QStringLiteral("[instance] ") + line;
}

// The peer runs as this user: the folder is owner-only, and this holds even where it is not.
bool peerIsThisUser(const QLocalSocket &socket)
{
#ifdef Q_OS_LINUX
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a start that takes the lock never finds this one's socket.
    stopListening();
    lock_.reset();
}

void SingleInstance::stopListening()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

QString SingleInstance::lockPathFor(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::socketPathFor(const QString &folder)
{
    const QString beside = QDir(folder).filePath(QStringLiteral("instance.socket"));
    if (QFile::encodeName(beside).size() <= kSocketPathBudget) return beside;
    // Owner-only by its own rules; empty when it is not ours.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return {};
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const QString named = QDir(runtime).filePath(QStringLiteral("wavorly-") + QString::fromLatin1(key) +
                                                 QStringLiteral(".socket"));
    return QFile::encodeName(named).size() <= kSocketPathBudget ? named : QString();
}

SingleInstance::Claim SingleInstance::claim()
{
    if (!makeOwnerOnlyFolder(folder_)) {
        qWarning().noquote() << "[instance] cannot make the profile folder" << folder_
                             << "- starting without its lock";
        return Claim::First;
    }
    lock_ = std::make_unique<QLockFile>(lockPathFor(folder_));
    // Never stale by age: only when its process is gone.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        makeOwnerOnlyFile(lockPathFor(folder_));
        listen();
        return Claim::First;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        qWarning().noquote() << "[instance] cannot write the lock in" << folder_ << "- starting without it";
        lock_.reset();
        return Claim::First;
    }
    lock_.reset();
    return askToRaise() ? Claim::Raised : Claim::Silent;
}

bool SingleInstance::askToRaise()
{
    const QString path = socketPathFor(folder_);
    if (path.isEmpty()) return false;
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < kAskForMs) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(kAnswerMs)) {
            socket.write(kRaise);
            if (socket.waitForBytesWritten(kAnswerMs) && socket.waitForReadyRead(kAnswerMs) &&
                socket.readLine(kMaxRequest).startsWith("ok"))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::listen()
{
    const QString path = socketPathFor(folder_);
    if (path.isEmpty()) {
        qWarning().noquote()
            << "[instance] no place for the instance's socket; a second start cannot raise this window";
        return;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A killed instance's socket: nobody listens there while this process holds the lock.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        qWarning().noquote() << "[instance] cannot listen at" << path << ":" << server_->errorString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    idle->start(kRequestIdleMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Peeked, not read, until the line is whole: a request never grows past its cap.
        const QByteArray seen = socket->peek(kMaxRequest + 1);
        const qsizetype end = seen.indexOf('\n');
        if (end < 0 && seen.size() <= kMaxRequest) return;
        if (seen.left(end + 1) != kRaise) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->read(end + 1);
        say(QStringLiteral("another start on this profile asked for the window"));
        socket->write("ok\n");
        socket->disconnectFromServer();
        Q_EMIT raiseRequested();
    });
}

} // namespace wavorly
