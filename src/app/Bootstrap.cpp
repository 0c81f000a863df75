#include "app/Bootstrap.h"

#include "app/AppRoot.h"
#include "app/Application.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "app/SceneRenderer.h"
#include "audio/MpvLibrary.h"
#include "core/Async.h"
#include "core/BuildConfig.h"
#include "core/CrashReporter.h"
#include "core/FileSizeLimit.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"

#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

namespace wavorly {

namespace {

// The QML modules the window imports, with their plugins, made ready here: the loader thread would
// otherwise open a plugin, or have this thread start one, while libmpv's loading holds this thread and
// the dynamic loader's lock, and wait for all of it. A module left out here is still found, only later.
void loadQmlPlugins(QQmlEngine &engine)
{
    QQmlComponent imports(&engine);
    imports.setData("import QtQuick\n"
                    "import QtQuick.Controls\n"
                    "import QtQuick.Controls.Basic\n"
                    "import QtQuick.Controls.impl\n"
                    "import QtQuick.Controls.Material\n"
                    "import QtQuick.Controls.Material.impl\n"
                    "import QtQuick.Layouts\n"
                    "import QtQuick.Templates\n"
                    "import QtQuick.Window\n"
                    "import Wavorly\n"
                    "import Wavorly.Core\n"
                    "QtObject {}\n",
                    QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/imports.qml")));
}

// A second start on this profile brings the window forward, out of the task bar too.
void raiseWindows(const QQmlApplicationEngine &engine)
{
    for (QObject *root : engine.rootObjects()) {
        if (auto *window = qobject_cast<QWindow *>(root)) {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace

int runApp(int argc, char **argv, AppRunOptions options)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Wavorly"));
    QCoreApplication::setApplicationName(QStringLiteral("Wavorly"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(build::appVersion));
    ignoreFileSizeSignal();
    // Asked while the rest starts; answered before the first window. QT_QUICK_BACKEND still decides.
    // The probe forks: it must come before any other thread, so the child inherits no lock one held.
    sceneRenderer::GlRendererProbe glRenderer(argc, argv);

    CrashReportSettings crash;
    crash.dsn = QString::fromUtf8(build::crashDsn);
    crash.release = QStringLiteral("wavorly@") + QString::fromUtf8(build::appVersion) + u'+' +
                    QString::fromUtf8(build::buildNumber);
    CrashReporter::init(crash);

    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Made before the application and gone after it: the profile stays locked until the container's
    // teardown (the capture's last track, the take) has ended.
    std::unique_ptr<SingleInstance> instance;
    Application app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("wavorly")); // the installed menu entry and its icon

    // Before anything of the profile is read or sent: two processes on it would upload every waiting
    // item twice.
    instance = std::make_unique<SingleInstance>(options.overrides.applicationDataFolder.value_or(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    switch (instance->claim()) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Raised:
        std::fprintf(stderr, "Wavorly is already running: its window was brought forward.\n");
        return 0;
    case SingleInstance::Claim::Silent:
        std::fprintf(stderr, "Wavorly is already running on this profile, but does not answer.\n");
        return 1;
    }
    // Read by the event loop: a signal during start-up ends the run once it runs.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [](int signal) {
        qInfo().noquote() << QStringLiteral("[app] ") + QuitSignals::signalName(signal) +
                                 QStringLiteral(": quitting");
        // exit(), not quit(): the window's close is not asked, so nothing waits for an answer.
        QCoreApplication::exit(0);
    });

    if (auto *reporter = CrashReporter::instance())
        reporter->flush(); // what an earlier run could not send

    // The window's types load on the engine's loader thread while libmpv loads here; nothing of the
    // window is made before libmpv is known to be there.
    registerQmlTypes();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QUrl mainQml(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml"));
    loadQmlPlugins(engine);
    // The window and the screen it opens with, which the navigator loads by name.
    QQmlComponent earlyWindow(&engine);
    earlyWindow.loadUrl(mainQml, QQmlComponent::Asynchronous);
    QQmlComponent earlyHome(&engine);
    earlyHome.loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/screens/HomeScreen.qml")),
                      QQmlComponent::Asynchronous);

    const MpvLibrary::LoadResult &mpv = MpvLibrary::loadOnce();
    if (!mpv.ok) {
        std::fprintf(stderr, "Wavorly cannot start: %s\n", qPrintable(mpv.error));
        if (auto *reporter = CrashReporter::instance())
            reporter->report(QStringLiteral("LibraryLoadError"), mpv.error);
        return 1;
    }

    // English (United States) is the only locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Lives for the whole run; never disposed before exit.
    auto *container = new Container(std::move(options.overrides), &app);
    // Start-up work that the first frame does not wait for: the saved account, then the cached
    // configuration (and a refresh when it is stale).
    startBootstrapWork(*container);

    // Before the window is made: QML reads the outcome once, and pop-ups, buttons and rows draw their plain
    // surfaces under the software renderer.
    sceneRenderer::choose(glRenderer);
    engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), container);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(mainQml); // waits for the types still loading, if any
    QObject::connect(instance.get(), &SingleInstance::raiseRequested, &app,
                     [&engine] { raiseWindows(engine); });
    if (options.started)
        options.started(*container);

    const int status = app.exec();
    instance->stopListening();
    return status;
}

} // namespace wavorly
