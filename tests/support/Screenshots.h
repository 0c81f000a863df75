#pragma once
// Screenshots for people to look at, saved under WAVORLY_SCREENSHOT_DIR.

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

namespace wavorly::test {

// The folder, made when missing; empty unless it is set and a real X server draws (offscreen frames
// are not what a user sees), and the test then skips.
inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("WAVORLY_SCREENSHOT_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() == u"offscreen")
        return {};
    QDir().mkpath(dir);
    return dir;
}

// Lets the last frames settle, then saves the window as `name`; false when nothing was saved.
inline bool saveScreenshot(QQuickWindow *window, const QString &dir, const QString &name, int settleMs = 300)
{
    QTest::qWait(settleMs);
    const QImage image = window->grabWindow();
    const QString path = QDir(dir).filePath(name);
    if (image.isNull() || !image.save(path))
        return false;
    qInfo().noquote() << "screenshot:" << path;
    return true;
}

} // namespace wavorly::test
