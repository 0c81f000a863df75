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
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

namespace wavorly {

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

    registerQmlTypes();
    // Before the engine: QML reads the outcome once, and pop-ups, buttons and rows draw their plain
    // surfaces under the software renderer.
    sceneRenderer::choose(glRenderer);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), container);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml")));
    return app.exec();
}

} // namespace wavorly
