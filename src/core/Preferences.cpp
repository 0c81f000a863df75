#include "core/Preferences.h"

#include "core/Errors.h"
#include "core/OwnerOnly.h"

#include <QDateTime>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace wavorly {

std::shared_ptr<Preferences> Preferences::openDefault()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    makeOwnerOnlyFolder(dir);
    return std::make_shared<Preferences>(dir + QStringLiteral("/preferences.ini"));
}

namespace {
// Qt takes a lock whose owner it cannot name (empty, or naming a process id that is in use again) for
// live until it is 30 s old; reading the file when the store opens, and every write, would wait that long.
const QString &withoutStaleLock(const QString &filePath)
{
    Preferences::clearStaleLock(filePath);
    return filePath;
}

// A file that cannot be read is moved aside before QSettings opens it: otherwise its first write would
// replace it with an empty store, and whatever a person could still recover from it would be gone.
QString setAsideIfUnreadable(const QString &filePath)
{
    if (!QFileInfo::exists(filePath))
        return filePath;
    QSettings probe(filePath, QSettings::IniFormat);
    (void)probe.allKeys(); // the file is read at the first access
    if (probe.status() == QSettings::NoError && QFileInfo(filePath).isReadable())
        return filePath;
    const QString aside = filePath + QStringLiteral(".unreadable-") +
                          QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(filePath, aside))
        qWarning().noquote() << QStringLiteral("preferences: the file could not be read; kept as ") + aside;
    return filePath;
}

} // namespace

Preferences::Preferences(const QString &filePath)
    : settings_(setAsideIfUnreadable(withoutStaleLock(filePath)), QSettings::IniFormat)
{
    // A file left readable by all (an earlier build, a copy) holds the device id too.
    if (QFileInfo::exists(filePath))
        makeOwnerOnlyFile(filePath);
}

Preferences::~Preferences() = default;

bool Preferences::Store::event(QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest)
        return true;
    return QSettings::event(event);
}

QString Preferences::lockFilePath(const QString &filePath) { return filePath + QStringLiteral(".lock"); }

bool Preferences::clearStaleLock(const QString &filePath)
{
    const QString lock = lockFilePath(filePath);
#ifdef Q_OS_WIN
    // A live writer keeps its lock file open without delete sharing, so only an orphan can go.
    return !QFileInfo::exists(lock) || QFile::remove(lock);
#else
    // A live writer holds an exclusive flock on its lock file for as long as it holds the lock; the
    // kernel drops it when the process ends, however it ends.
    const QByteArray name = QFile::encodeName(lock);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool gone = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        gone = ::unlink(name.constData()) == 0 || errno == ENOENT;
    ::close(fd);
    return gone;
#endif
}

// Keys such as "remote_config.json" contain dots and no slashes; QSettings keeps them as they are.
std::optional<QString> Preferences::text(const QString &key) const
{
    const QVariant v = settings_.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> Preferences::integer(const QString &key) const
{
    const QVariant v = settings_.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> Preferences::real(const QString &key) const
{
    const QVariant v = settings_.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const QVariant v = settings_.value(key);
    if (!v.isValid())
        return std::nullopt;
    const QString s = v.toString();
    if (s == u"true")
        return true;
    if (s == u"false")
        return false;
    return std::nullopt;
}

bool Preferences::contains(const QString &key) const { return settings_.contains(key); }

void Preferences::setText(const QString &key, const QString &value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setInteger(const QString &key, qint64 value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setReal(const QString &key, double value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setBoolean(const QString &key, bool value)
{
    settings_.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    commit();
}

void Preferences::remove(const QString &key)
{
    settings_.remove(key);
    commit();
}

bool Preferences::lockIsFree() const
{
    const QString file = settings_.fileName();
    const QString lock = lockFilePath(file);
    const QDeadlineTimer deadline(kLockWait);
    for (;;) {
        if (!QFileInfo::exists(lock) || clearStaleLock(file))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

void Preferences::deferCommit()
{
    deferred_ = true;
    if (!QThread::currentThread()->eventDispatcher())
        return; // the next write takes this one along
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setSingleShot(true);
        QObject::connect(retry_.get(), &QTimer::timeout, [this] {
            if (!deferred_)
                return;
            try {
                commit();
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[preferences] ") + errorText(e);
            }
        });
    }
    retry_->start(kRetryInterval);
}

void Preferences::commit()
{
    // Each sync writes a new file and renames it over the old one, keeping the old file's mode; an
    // owner-only file in place before the first sync keeps every later one owner-only.
    makeOwnerOnlyFile(settings_.fileName());
    // QSettings::sync() waits for the lock without a limit of its own.
    if (!lockIsFree()) {
        qInfo().noquote() << QStringLiteral("[preferences] another writer holds the lock; the write follows later");
        deferCommit();
        return;
    }
    deferred_ = false;
    if (retry_)
        retry_->stop();
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
        throw WavorlyException(QStringLiteral("Could not write the preferences file ") + settings_.fileName());
}

} // namespace wavorly
