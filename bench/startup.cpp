// The app's own start (runApp, as the wavorly binary runs it) with a watch on its window: the time from
// process start to the first frame that paints a station row of the home screen's first list (the
// top-voted stations from the API server), with resident memory then. Run by bench/startup.sh, which
// builds the app against the stand-in API server and starts the stand-in.
#include "app/Bootstrap.h"

#include "FirstFrame.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

QElapsedTimer sinceMain;

// Runs in the event loop: runApp builds its window before the loop starts.
void watchTheWindow()
{
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible()) {
            new bench::FirstFrame("app", quick, QStringLiteral("stationTile"), sinceMain);
            bench::failAfter(30000, "app");
            return;
        }
    }
    QTimer::singleShot(1, QCoreApplication::instance(), watchTheWindow);
}

// Called from the application's constructor inside runApp.
void startWatching()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), watchTheWindow, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWatching)

int main(int argc, char **argv)
{
    sinceMain.start();
    return wavorly::runApp(argc, argv);
}
