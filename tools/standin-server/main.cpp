// The stand-in API server with demo data, for trying the app without the real server.
#include "StandinDataFile.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

// SIGTERM and SIGINT end the event loop normally, so relay sessions stop their encoders and remove
// their folders. The handler only writes a byte; the loop does the rest.
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char byte = 1;
        (void)!::write(signalPipe[0], &byte, 1);
    };
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wavorly-standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the Wavorly API server, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0 = any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
                                            QStringLiteral("Write the port to this file once listening."),
                                            QStringLiteral("path"));
    const QCommandLineOption streamOption(QStringLiteral("stream-base"),
                                          QStringLiteral("Base URL the demo stations stream from."),
                                          QStringLiteral("url"));
    const QCommandLineOption signInOption(QStringLiteral("signin-base"),
                                          QStringLiteral("The sign-in provider whose login \"admin\" is the demo administrator."),
                                          QStringLiteral("url"));
    const QCommandLineOption dataOption(QStringLiteral("data-file"),
                                        QStringLiteral("Keep what users make in this file across runs (else in memory only)."),
                                        QStringLiteral("path"));
    parser.addOption(dataOption);
    parser.addOption(signInOption);
    parser.addOption(portOption);
    parser.addOption(streamOption);
    parser.addOption(portFileOption);
    parser.process(app);
    quitOnSignals(app);

    wavorly::test::StandinServer server;
    wavorly::test::installDemoRoutes(server, {parser.value(streamOption), parser.value(signInOption)});
    std::optional<wavorly::test::StandinDataFile> data;
    if (parser.isSet(dataOption)) {
        data.emplace(server, parser.value(dataOption));
        QStringList notes;
        data->load(&notes);
        for (const QString &note : notes)
            std::fprintf(stderr, "standin-server: %s\n", qPrintable(note));
    }
    if (!server.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "standin-server: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    if (parser.isSet(portFileOption)) {
        QFile file(parser.value(portFileOption));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(server.port()) + '\n');
    }
    if (data)
        data->watch();
    std::printf("standin-server listening on %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    const int code = app.exec();
    server.stop();
    QString error;
    if (data && !data->save(&error)) {
        std::fprintf(stderr, "standin-server: %s\n", qPrintable(error));
        return code == 0 ? 1 : code;
    }
    return code;
}
