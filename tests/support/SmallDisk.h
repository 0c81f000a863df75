#pragma once
// A disk of a few KiB, for tests that must meet a real full disk: a tmpfs mounted in a mount namespace of
// this process's own, so nothing else on the machine sees it and nothing is left mounted if the test
// dies. Mounting needs root (as tests run here and in CI); where it cannot be done, why() says so and the
// test skips.
//
// The namespace is the calling thread's and that of the threads it starts afterwards: enter it first
// thing (initTestCase), on the thread that writes the files.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace wavorly::test {

class SmallDisk
{
public:
    // Whether this thread now has a mount namespace of its own; `why` says why not.
    static bool enterOwnMountNamespace(QString *why)
    {
#ifdef Q_OS_LINUX
        static bool entered = false;
        if (entered)
            return true;
        // Private all the way down: nothing mounted here propagates back to the machine's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = QStringLiteral("no mount namespace of our own: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        entered = true;
        return true;
#else
        *why = QStringLiteral("mount namespaces are Linux's");
        return false;
#endif
    }

    // Mounted on a new folder inside `parent` (the system's temporary folder when empty).
    explicit SmallDisk(qint64 bytes, const QString &parent = {})
        : dir_(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/small-disk-XXXXXX")
                                : parent + QStringLiteral("/small-disk-XXXXXX"))
    {
        if (!enterOwnMountNamespace(&why_) || !dir_.isValid())
            return;
        mounted_ = mountWith(bytes, 0);
    }
    ~SmallDisk()
    {
#ifdef Q_OS_LINUX
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }
    // Space back (or taken away) without touching what the disk holds.
    bool resize(qint64 bytes) { return mounted_ && mountWith(bytes, MS_REMOUNT); }

private:
    bool mountWith(qint64 bytes, unsigned long flags)
    {
#ifdef Q_OS_LINUX
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("wavorly-small-disk", QFile::encodeName(dir_.path()).constData(), "tmpfs", flags,
                    options.constData()) != 0) {
            why_ = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
#else
        Q_UNUSED(bytes);
        Q_UNUSED(flags);
        why_ = QStringLiteral("tmpfs is Linux's");
        return false;
#endif
    }

    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

} // namespace wavorly::test
