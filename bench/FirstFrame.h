#pragma once
// The start-up benchmarks' one measurement: the time from the kernel's start of this process (exec and the
// dynamic loader included) to the swap of the first frame that paints a named item, with the resident
// memory then and the renderer Qt Quick chose. Both programs of bench/startup.sh print it the same way.

#include "Resident.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace bench {

inline double bootClockSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// When the kernel started this process, on the boot clock, to the resolution of its clock ticks.
inline double processStartSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Field 22 (starttime), counted after the command name, which may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    return fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
}

inline QQuickItem *findVisible(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}

inline const char *rendererName(QQuickWindow *window)
{
    switch (window->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    case QSGRendererInterface::Vulkan:
        return "vulkan";
    default:
        return "other";
    }
}

// Watches `window` for the first frame with a visible item named `name` in it, then quits the event loop
// and prints "kind=... start_ms=... main_ms=... resident_kib=... renderer=...". A frame holds what the
// scene showed when it was synchronised: the item is looked for on the GUI thread after each frame's
// animations, the frame synchronised after it was seen is marked, and the time is taken when that frame is
// swapped. The last two run on the render thread when the render loop has one, which may still be
// swapping the frame before while the GUI thread already animates the next.
class FirstFrame : public QObject
{
public:
    FirstFrame(const char *kind, QQuickWindow *window, QString name, const QElapsedTimer &sinceMain)
        : QObject(window), kind_(kind), window_(window), name_(std::move(name)), sinceMain_(sinceMain)
    {
        connect(window, &QQuickWindow::afterAnimating, this, [this] {
            if (!seen_ && findVisible(window_->contentItem(), name_))
                seen_ = true;
        }, Qt::DirectConnection);
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] {
            if (seen_)
                inFrame_ = true;
        }, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            if (!inFrame_ || swapped_.exchange(true))
                return;
            swappedAt_ = bootClockSeconds();
            mainMs_ = double(sinceMain_.nsecsElapsed()) / 1e6;
            QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
        window->update();
    }

private:
    void report()
    {
        std::printf("kind=%s start_ms=%.1f main_ms=%.1f resident_kib=%lld renderer=%s\n", kind_,
                    (swappedAt_ - processStartSeconds()) * 1000.0, mainMs_, residentKiB(), rendererName(window_));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    const char *kind_;
    QQuickWindow *window_;
    QString name_;
    const QElapsedTimer &sinceMain_;
    std::atomic<bool> seen_{false};
    std::atomic<bool> inFrame_{false};
    std::atomic<bool> swapped_{false};
    double swappedAt_ = 0;
    double mainMs_ = 0;
};

// Fails the run when nothing was painted in time.
inline void failAfter(int ms, const char *what)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), [what] {
        std::fprintf(stderr, "%s: nothing painted within the time limit\n", what);
        QCoreApplication::exit(1);
    });
}

} // namespace bench
