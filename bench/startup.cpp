// Start-up cost of the app shell: the time from the process's start to the first frame of the home
// screen with its first list painted (the top-voted stations from the API server), and the resident
// memory then; "bare" does the same for a plain Qt Quick Material window with one label, as the floor
// that Qt itself sets. Run by bench/startup.sh, which starts the stand-in API server.
//   bench_startup shell <api base url> | bench_startup bare
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "audio/MpvLibrary.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"

#include "Resident.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;

namespace {

// Milliseconds since the kernel started this process (exec and the dynamic loader included), to the
// resolution of the kernel's clock ticks.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Field 22 (starttime), counted after the command name, which may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startSeconds = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSeconds) * 1000.0;
}

QQuickItem *findVisible(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}

const char *bareQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    title: "Bare"
    width: 1100
    height: 760
    visible: true
    Material.theme: Material.Light
    Label { objectName: "ready"; anchors.centerIn: parent; text: "Hello" }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != u"shell" && mode != u"bare") {
        std::fprintf(stderr, "usage: %s shell <api base url> | bare\n", argv[0]);
        return 2;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("WavorlyBench"));
    QCoreApplication::setApplicationName(QStringLiteral("WavorlyBench"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication app(argc, argv);

    QTemporaryDir scratch;
    std::unique_ptr<Container> container; // outlives the engine, as in the app
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QString waitFor = QStringLiteral("ready");
    double mpvMs = 0;
    if (mode == u"shell") {
        if (argc < 3) {
            std::fprintf(stderr, "shell needs the API base URL\n");
            return 2;
        }
        // As the app starts: libmpv, the container (a fresh user: no cached configuration, no account),
        // the bootstrap's work, the window.
        QElapsedTimer mpvLoad;
        mpvLoad.start();
        if (!MpvLibrary::loadOnce().ok) {
            std::fprintf(stderr, "libmpv does not load\n");
            return 1;
        }
        mpvMs = mpvLoad.nsecsElapsed() / 1e6; // the loader maps some 200 libraries behind libmpv
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ContainerOverrides o;
        o.apiBaseUrl = QString::fromLocal8Bit(argv[2]);
        o.preferences = std::make_shared<Preferences>(scratch.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.audioOutput = QStringLiteral("null");
        container = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*container);
        registerQmlTypes();
        engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), container.get());
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml")));
        waitFor = QStringLiteral("stationTile"); // a row of the first tab's list
    } else {
        engine.loadData(bareQml, QUrl(QStringLiteral("qrc:/bench-bare.qml")));
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;

    // The first frame swapped after the awaited item was seen shown is one that paints it. Handled on this
    // thread: a threaded render loop swaps on its own.
    bool painted = false;
    bool done = false;
    double fromStart = 0;
    double fromMain = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (done)
            return;
        if (!painted) {
            painted = findVisible(window->contentItem(), waitFor) != nullptr;
            if (painted)
                window->update(); // one more frame, the one with the item in it
            return;
        }
        done = true;
        fromStart = msSinceProcessStart();
        fromMain = sinceMain.nsecsElapsed() / 1e6;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    QTimer::singleShot(30000, &app, [&] {
        std::fprintf(stderr, "%s: no painted list within 30 s\n", qPrintable(mode));
        QCoreApplication::exit(1);
    });
    const int code = app.exec();
    if (code != 0)
        return code;
    std::printf("%-5s first frame %8.1f ms after process start (%8.1f ms after main), resident %8lld KiB",
                qPrintable(mode), fromStart, fromMain, residentKiB());
    if (mode == u"shell")
        std::printf(", of which loading libmpv %6.1f ms", mpvMs);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}
