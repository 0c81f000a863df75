// The station player's idle cost: with a live station playing and the station now-playing screen open,
// CPU seconds of this process over N seconds and the frames drawn per second while nothing on screen
// changes; "minimised" runs the same with the window minimised. Run by bench/ui.sh under Xvfb.
//   bench_ui_now_playing <stream url> <seconds> shown|minimised
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "providers/playback/AudioNotifier.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;

static double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <stream url> <seconds> shown|minimised\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    const bool minimised = QString::fromLocal8Bit(argv[3]) == u"minimised";

    registerQmlTypes();
    AudioNotifierDependencies deps;
    deps.clock = Clock::system();
    deps.engine.audioOutput = QStringLiteral("null");
    AudioNotifier audio(std::move(deps));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(800, 720);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Wavorly\nNowPlayingScreen { width: 800; height: 720 }\n",
                      QUrl(QStringLiteral("qrc:/bench.qml")));
    QObject *object = component.createWithInitialProperties({{QStringLiteral("audio"), QVariant::fromValue(&audio)}});
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *screen = qobject_cast<QQuickItem *>(object);
    screen->setParentItem(window.contentItem());
    if (minimised)
        window.showMinimized();
    else
        window.show();

    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    // The demo station changes its song title every 20 s: each change is a frame that has to be drawn.
    int titleChanges = 0;
    QString lastTitle;
    QObject::connect(&audio, &AudioNotifier::stateChanged, [&] {
        const QString title = audio.state().streamTitle.value_or(QString());
        if (title != lastTitle) {
            lastTitle = title;
            ++titleChanges;
        }
    });

    RadioStation station;
    station.stationUuid = QStringLiteral("bench");
    station.name = QStringLiteral("Bench FM");
    station.url = url;
    audio.playStation(station);

    // Measure from a few seconds after the start, so loading and the first frames are left out.
    double cpuStart = 0;
    int framesStart = 0;
    QTimer::singleShot(5000, [&] {
        if (audio.state().status != PlayStatus::playing) {
            std::fprintf(stderr, "the station is not playing\n");
            app.exit(1);
            return;
        }
        cpuStart = cpuSeconds();
        framesStart = frames;
        titleChanges = 0;
        QTimer::singleShot(seconds * 1000, [&] {
            const double cpu = cpuSeconds() - cpuStart;
            const int drawn = frames - framesStart;
            std::printf("%s: cpu %.2f s over %d s (%.2f %%), frames %d (%.2f per s) for %d title changes, "
                        "exposed %s, status %s\n",
                        minimised ? "minimised" : "shown", cpu, seconds, cpu / seconds * 100, drawn,
                        double(drawn) / seconds, titleChanges, window.isExposed() ? "yes" : "no",
                        qPrintable(playStatusText(audio.state().status)));
            app.quit();
        });
    });
    return app.exec();
}
