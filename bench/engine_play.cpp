// Plays one URL through AudioEngine (null audio output) for a number of seconds, then exits; the
// playback benchmark measures its CPU time and peak memory beside the mpv player's.
#include "audio/AudioEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_engine_play <url> [seconds]\n");
        return 2;
    }
    const QUrl url = QUrl::fromUserInput(args.at(1));
    const int seconds = args.size() > 2 ? args.at(2).toInt() : 60;

    wavorly::AudioEngine engine(wavorly::AudioEngine::Options{QStringLiteral("null")});
    if (!engine.isValid()) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(engine.initError()));
        return 1;
    }
    bool played = false;
    QObject::connect(&engine, &wavorly::AudioEngine::stateChanged, [&](wavorly::AudioEngine::State state) {
        if (state == wavorly::AudioEngine::State::Playing) played = true;
        if (state == wavorly::AudioEngine::State::Error) {
            std::fprintf(stderr, "engine: %s\n", qPrintable(engine.lastError()));
            app.exit(1);
        }
    });
    if (!engine.open(url)) return 1;
    // Resident memory once a minute: it must level off, not grow with the time played.
    QTimer rss;
    QObject::connect(&rss, &QTimer::timeout, [&] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                std::printf("engine: after %.0f s %s\n", engine.position().value_or(0), line.simplified().constData());
        std::fflush(stdout);
    });
    rss.start(60'000);
    QTimer::singleShot(seconds * 1000, &app, [&] { app.exit(played ? 0 : 1); });
    const int rc = app.exec();
    std::printf("engine: played %.1f s of %s\n", engine.position().value_or(0), qPrintable(url.toString()));
    return rc;
}
