// Finding libmpv at start-up: the environment's path first, then the platform's names.
#include "audio/MpvLibrary.h"

#include <QtTest>

using namespace wavorly;

// Each test calls load() and reads which candidate won, or why none did. The first two need a real
// libmpv on the machine, the second one at exactly the path it names.
class TestMpvLoader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void envPathThatDoesNotLoadFallsBackToTheNames()
    {
        QTemporaryDir dir;
        const QString bogus = dir.filePath(QStringLiteral("libmpv-not-really.so"));
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists but is no shared object, so the attempt fails in the loader and not for
        // want of a file.
        f.write("not a library");
        f.close();
        const auto result = MpvLibrary::load(bogus);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(MpvLibrary::platformNames().contains(result.loadedFrom));
        // Calls through the loaded function table, which shows that the fallback filled it.
        QVERIFY(MpvLibrary::api().client_api_version() >= MPV_MAKE_VERSION(2, 0));
    }

    void envPathThatLoadsWins()
    {
        const auto result = MpvLibrary::load(QStringLiteral("/usr/lib/x86_64-linux-gnu/libmpv.so.2"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.loadedFrom, QStringLiteral("/usr/lib/x86_64-linux-gnu/libmpv.so.2"));
    }

    void nothingLoadsNamesEveryCandidate()
    {
        // The second argument replaces the platform's names. libz is a real library without mpv's
        // functions, so opening a candidate is not enough: its symbols are checked too.
        const auto result = MpvLibrary::load(QStringLiteral("/nonexistent/libmpv.so"),
                                             {QStringLiteral("libmpv-missing.so.9"), QStringLiteral("libz.so.1")});
        QVERIFY(!result.ok);
        for (const char *name : {"/nonexistent/libmpv.so", "libmpv-missing.so.9", "libz.so.1"})
            QVERIFY2(result.error.contains(QLatin1String(name)), qPrintable(result.error));
        QVERIFY2(result.error.contains(QStringLiteral("no symbol")), qPrintable(result.error));
    }
};

QTEST_GUILESS_MAIN(TestMpvLoader)
#include "tst_mpv_loader.moc"
