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
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"

#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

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

} // namespace

int runApp(int argc, char **argv)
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
    Application app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("wavorly")); // the installed menu entry and its icon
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
    auto *container = new Container({}, &app);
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

    return app.exec();
}

} // namespace wavorly
