#pragma once
// Screenshots for people to look at, saved under WAVORLY_SCREENSHOT_DIR.

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

#include <functional>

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

// The window at the narrowest and the widest width people use, in both themes, saved as
// "<name>-<width>-<light|dark>.png". `theme(dark)` switches the theme and waits until it has settled;
// `root`, when given, is the scene's root item, sized with the window. The window gets its size back.
inline bool saveAtWidthsAndThemes(QQuickWindow *window, const QString &dir, const QString &name,
                                  const std::function<void(bool dark)> &theme, QQuickItem *root = nullptr,
                                  int settleMs = 400)
{
    const QSize was = window->size();
    const QSizeF rootWas = root ? root->size() : QSizeF();
    bool saved = true;
    for (const int width : {480, 1920}) {
        window->resize(width, was.height());
        if (root)
            root->setSize(QSizeF(width, rootWas.height()));
        for (const bool dark : {false, true}) {
            theme(dark);
            saved = saveScreenshot(window, dir, u"%1-%2-%3.png"_qs.arg(name).arg(width).arg(dark ? u"dark"_qs : u"light"_qs),
                                   settleMs)
                    && saved;
        }
    }
    theme(false);
    window->resize(was);
    if (root)
        root->setSize(rootWas);
    return saved;
}

} // namespace wavorly::test
