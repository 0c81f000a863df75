#pragma once
// The real Main.qml over a container of its own against a stand-in, as the app starts it, for the UI
// tests that drive whole screens through the app's routes.

#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/providers/Quillon.h"

#include "SceneGraphFlush.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace wavorly::test {

// Preferences of their own per test function, secrets in memory, the null audio output and a sign-in
// provider that answers nothing.
inline std::unique_ptr<Container> appWindowContainer(const QString &apiBaseUrl, const QTemporaryDir &dir)
{
    ContainerOverrides o;
    o.apiBaseUrl = apiBaseUrl;
    o.preferences = std::make_shared<Preferences>(
        dir.filePath(QStringLiteral("prefs-%1.ini").arg(QString::fromLatin1(QTest::currentTestFunction()))));
    o.secureStore = std::make_shared<InMemorySecureStore>();
    o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
    o.oidcClientId = QStringLiteral("wavorly-desktop");
    o.audioOutput = QStringLiteral("null");
    return std::make_unique<Container>(std::move(o));
}

// Main.qml on `container`, shown at 1100 by 800; null when it does not load or show.
inline QQuickWindow *openAppWindow(QQmlApplicationEngine &engine, Container &container)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), &container);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return nullptr;
    window->resize(1100, 800);
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

// Closes what openAppWindow opened: playback stopped, the window's scene let go, then the container
// once the screens' last coroutines have ended.
inline void closeAppWindow(std::unique_ptr<QQmlApplicationEngine> &engine, std::unique_ptr<Container> &container)
{
    if (container)
        container->audioPlayer().stopPlayback();
    engine.reset();
    flushSceneGraph();
    QTest::qWait(50);
    container.reset();
}

// Signed in with `token` for an hour, as `username`. The account is `subject`, else the made-up token
// itself, as the stand-in tells such tokens apart.
inline void signInAs(QuillonNotifier &account, const QString &token, const QString &username = QStringLiteral("alice"),
                     const std::optional<QString> &subject = std::nullopt)
{
    account.beginSession(token, QDateTime::currentDateTime().addSecs(3600), std::nullopt, subject.value_or(token));
    UserState user = account.user();
    user.username = username;
    account.setUser(user);
}

} // namespace wavorly::test
