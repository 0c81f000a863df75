// The stand-in API server with demo data, for trying the app without the real server.
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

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
    parser.addOption(portOption);
    parser.addOption(streamOption);
    parser.addOption(portFileOption);
    parser.process(app);

    wavorly::test::StandinServer server;
    wavorly::test::installDemoRoutes(server, {parser.value(streamOption)});
    if (!server.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "standin-server: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    if (parser.isSet(portFileOption)) {
        QFile file(parser.value(portFileOption));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(server.port()) + '\n');
    }
    std::printf("standin-server listening on %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
