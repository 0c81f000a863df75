// FFmpeg at run time: the libraries of the headers built with load and answer, a library that is missing
// or lacks a function fails with its name, and the app's binary leaves FFmpeg out of what the dynamic
// loader maps before main.
#include "platform/FfmpegLibrary.h"

#include <QProcess>
#include <QtTest>

using namespace wavorly;

class TestFfmpegLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theLibrariesLoadAndAnswer()
    {
        const auto result = FfmpegLibrary::load();
        QVERIFY2(result.ok, qPrintable(result.error));
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        QCOMPARE(result.api.av_strerror(AVERROR_EOF, text, sizeof text), 0);
        QCOMPARE(QString::fromUtf8(text), QStringLiteral("End of file"));
        QVERIFY(result.api.avcodec_find_encoder_by_name("aac"));
        // The tests' stand-in for a microphone is a device of libavdevice's.
        result.api.avdevice_register_all();
        QVERIFY(result.api.av_find_input_format("lavfi"));
    }

    void aLibraryThatDoesNotServeIsNamed_data()
    {
        QTest::addColumn<int>("library");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << int(FfmpegLibrary::avdevice) << "/nonexistent/libavdevice.so.59"
                                 << "Could not load the FFmpeg library /nonexistent/libavdevice.so.59 (";
        QTest::newRow("not FFmpeg") << int(FfmpegLibrary::avcodec) << "libz.so.1"
                                    << "The FFmpeg library libz.so.1 has no function avcodec_";
    }
    void aLibraryThatDoesNotServeIsNamed()
    {
        QFETCH(int, library);
        QFETCH(QString, replacement);
        QFETCH(QString, message);
        QStringList names = FfmpegLibrary::platformNames();
        names[library] = replacement;
        const auto result = FfmpegLibrary::load(names);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(message), qPrintable(result.error));
    }

    void theAppMapsNoFfmpegBeforeMain()
    {
        const QString app = qEnvironmentVariable("WAVORLY_APP_BINARY");
        QVERIFY2(QFileInfo(app).isExecutable(), qPrintable(app));
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {app});
        QVERIFY(ldd.waitForFinished(30000));
        const QString mapped = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY2(mapped.contains(u"libQt6Quick.so"), qPrintable(mapped)); // the list is the app's
        for (const char *name : {"libavdevice", "libavformat", "libavcodec", "libavfilter", "libswresample", "libavutil"})
            QVERIFY2(!mapped.contains(QLatin1String(name)), name);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegLoader)
#include "tst_ffmpeg_loader.moc"
