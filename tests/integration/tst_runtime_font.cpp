// The runtime font loader against a loopback HTTPS server whose certificate comes from a test CA.
#include "services/RuntimeFontLoader.h"

#include "LogCapture.h"
#include "TestAwait.h"
#include "TlsFileServer.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Registration
{
    QByteArray bytes;
    QString family;
};

} // namespace

class TestRuntimeFont : public QObject
{
    Q_OBJECT

    QString tlsDir = qEnvironmentVariable("WAVORLY_TEST_TLS_DIR");
    QByteArray fontBytes;
    QString fontDigest;
    std::unique_ptr<TlsFileServer> server;
    std::unique_ptr<QTemporaryDir> cache;
    QList<Registration> registered;

    RuntimeFontLoader::Options options(bool recordOnly = true)
    {
        RuntimeFontLoader::Options o;
        const QString dir = cache->path() + u"/fonts"_s;
        o.cacheDir = [dir] { return dir; };
        if (recordOnly)
            o.registerFont = [this](const QByteArray &bytes, const QString &family) { registered.append({bytes, family}); };
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(TlsFileServer::caCertificates(tlsDir));
        o.sslConfiguration = ssl;
        return o;
    }
    FontOverride font(const QString &family, const QByteArray &path, const QString &digest) const
    {
        FontOverride f;
        f.family = family;
        f.url = server->url(path);
        f.sha256 = digest;
        return f;
    }
    QString cacheFile(const QString &digest) const { return cache->path() + u"/fonts/"_s + digest + u".font"_s; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!tlsDir.isEmpty(), "WAVORLY_TEST_TLS_DIR names the test CA's folder");
        fontBytes = readFile(qEnvironmentVariable("WAVORLY_BUNDLED_FONT"));
        QVERIFY(!fontBytes.isEmpty());
        fontDigest = RuntimeFontLoader::sha256Hex(fontBytes);
        QCOMPARE(fontDigest.size(), 64);
    }

    void init()
    {
        server = std::make_unique<TlsFileServer>(tlsDir);
        QVERIFY(server->start());
        cache = std::make_unique<QTemporaryDir>();
        registered.clear();
    }

    void downloadsVerifiesRegistersAndCaches()
    {
        server->serve("/brand.otf", {200, fontBytes});
        LogCapture log;
        RuntimeFontLoader loader(options(false)); // the toolkit's own registration
        const auto family = await(loader.ensure(font(u"Brand Display"_s, "/brand.otf", fontDigest)));
        QCOMPARE(family, std::optional(u"Brand Display"_s));
        QCOMPARE(server->requestsTo("/brand.otf"), 1);
        QCOMPARE(readFile(cacheFile(fontDigest)), fontBytes);
        QCOMPARE(log.linesStartingWith(u"[font]"_s),
                 QStringList{u"[font] registered Brand Display (%1 B, %2)"_s.arg(fontBytes.size()).arg(fontDigest)});
        // The family name selects the downloaded font.
        QFont requested(u"Brand Display"_s);
        QCOMPARE(QFontInfo(requested).family(), u"League Spartan"_s);

        // The same digest again in this run: at once, with neither a file read nor a download.
        QFile::remove(cacheFile(fontDigest));
        QCOMPARE(await(loader.ensure(font(u"Brand Display"_s, "/brand.otf", fontDigest))),
                 std::optional(u"Brand Display"_s));
        QCOMPARE(server->requestsTo("/brand.otf"), 1);
    }

    void cacheIsOwnerOnlyWhateverTheUmask()
    {
        const mode_t saved = ::umask(022);
        server->serve("/brand.otf", {200, fontBytes});
        RuntimeFontLoader loader(options());
        const auto family = await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest)));
        ::umask(saved);
        QCOMPARE(family, std::optional(u"Brand"_s));
        QCOMPARE(modeOf(cache->path() + u"/fonts"_s), 0700);
        QCOMPARE(modeOf(cacheFile(fontDigest)), 0600);
    }

    void reusesTheCachedFileWithoutADownload()
    {
        QDir().mkpath(cache->path() + u"/fonts"_s);
        QFile file(cacheFile(fontDigest));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fontBytes);
        file.close();
        RuntimeFontLoader loader(options());
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::optional(u"Brand"_s));
        QCOMPARE(server->requestsTo("/brand.otf"), 0);
        QCOMPARE(registered.size(), 1);
        QCOMPARE(registered[0].bytes, fontBytes);
    }

    void refetchesAnAlteredCachedFile()
    {
        QDir().mkpath(cache->path() + u"/fonts"_s);
        QFile file(cacheFile(fontDigest));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("tampered");
        file.close();
        server->serve("/brand.otf", {200, fontBytes});
        LogCapture log;
        RuntimeFontLoader loader(options());
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::optional(u"Brand"_s));
        QCOMPARE(server->requestsTo("/brand.otf"), 1);
        QCOMPARE(readFile(cacheFile(fontDigest)), fontBytes);
        QVERIFY(log.lines().contains(u"[font] cached %1 no longer matches its digest; refetching"_s.arg(fontDigest)));
    }

    void refusesADigestMismatch()
    {
        server->serve("/brand.otf", {200, fontBytes + "extra"});
        LogCapture log;
        RuntimeFontLoader loader(options());
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::nullopt);
        QVERIFY(registered.isEmpty());
        QVERIFY(!QFile::exists(cacheFile(fontDigest)));
        const QString got = RuntimeFontLoader::sha256Hex(fontBytes + "extra");
        QCOMPARE(log.linesStartingWith(u"[font]"_s),
                 QStringList{u"[font] %1 digest mismatch: expected %2, got %3"_s.arg(server->url("/brand.otf"), fontDigest, got)});
    }

    void sizeCap_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly 5 MiB") << qint64(5'242'880) << true;
        QTest::newRow("one byte over") << qint64(5'242'881) << false;
    }
    void sizeCap()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        const QString digest = RuntimeFontLoader::sha256Hex(QByteArray(size, 'x'));
        TlsFileServer::Answer answer;
        answer.streamedBytes = size;
        server->serve("/big.otf", answer);
        LogCapture log;
        RuntimeFontLoader loader(options());
        const auto family = await(loader.ensure(font(u"Big"_s, "/big.otf", digest)));
        QCOMPARE(family.has_value(), accepted);
        QCOMPARE(registered.size(), accepted ? 1 : 0);
        if (!accepted)
            QCOMPARE(log.linesStartingWith(u"[font]"_s),
                     QStringList{u"[font] %1 is 5242881 B, over the 5242880 B cap"_s.arg(server->url("/big.otf"))});
    }

    void abortsAnOversizeBodyWhileItStreams()
    {
        // 64 MiB offered; the loader must stop reading soon after the cap.
        TlsFileServer::Answer answer;
        answer.streamedBytes = 64 * 1024 * 1024;
        server->serve("/huge.otf", answer);
        LogCapture log;
        RuntimeFontLoader loader(options());
        QCOMPARE(await(loader.ensure(font(u"Huge"_s, "/huge.otf", QString(64, u'a')))), std::nullopt);
        const QStringList lines = log.linesStartingWith(u"[font]"_s);
        QCOMPARE(lines.size(), 1);
        const QRegularExpression cap(
            QRegularExpression::anchoredPattern(u"\\[font\\] \\S+ is (\\d+) B, over the 5242880 B cap"_s));
        const auto match = cap.match(lines[0]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[0]));
        QVERIFY(match.captured(1).toLongLong() > 5'242'880);
        QVERIFY(match.captured(1).toLongLong() < 6 * 1024 * 1024);
        QTRY_VERIFY(server->lastStreamEnded());
        QVERIFY(!server->lastStreamCompleted());
        QVERIFY(server->lastStreamedBytes() < 16 * 1024 * 1024);
        QVERIFY(!QFile::exists(cacheFile(QString(64, u'a'))));
    }

    void onlyStatus200_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("304") << 304;
        QTest::newRow("206") << 206;
        QTest::newRow("404") << 404;
    }
    void onlyStatus200()
    {
        QFETCH(int, status);
        server->serve("/brand.otf", {status, fontBytes});
        LogCapture log;
        RuntimeFontLoader loader(options());
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::nullopt);
        QVERIFY(registered.isEmpty());
        QCOMPARE(log.linesStartingWith(u"[font]"_s),
                 QStringList{u"[font] %1 returned HTTP %2"_s.arg(server->url("/brand.otf")).arg(status)});
    }

    void keepsUsingAFontTheCacheCannotHold()
    {
        server->serve("/brand.otf", {200, fontBytes});
        QFile blocker(cache->path() + u"/not-a-folder"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RuntimeFontLoader::Options o = options();
        const QString dir = blocker.fileName() + u"/fonts"_s;
        o.cacheDir = [dir] { return dir; };
        LogCapture log;
        RuntimeFontLoader loader(o);
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::optional(u"Brand"_s));
        QCOMPARE(registered.size(), 1);
        QCOMPARE(log.linesStartingWith(u"[font] cache write failed: "_s).size(), 1);
    }

    void failuresKeepTheCompiledFont_data()
    {
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error");
        QTest::newRow("untrusted certificate") << false << 20000 << u"ClientException: "_s;
        QTest::newRow("timeout") << true << 300 << u"TimeoutException: "_s;
    }
    void failuresKeepTheCompiledFont()
    {
        QFETCH(bool, trustTestCa);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        TlsFileServer::Answer slow{200, fontBytes};
        slow.delay = 2s;
        server->serve("/brand.otf", trustTestCa ? slow : TlsFileServer::Answer{200, fontBytes});
        RuntimeFontLoader::Options o = options();
        if (!trustTestCa)
            o.sslConfiguration.reset(); // the system's trust store knows nothing of the test CA
        o.timeout = std::chrono::milliseconds(timeoutMs);
        LogCapture log;
        RuntimeFontLoader loader(o);
        QCOMPARE(await(loader.ensure(font(u"Brand"_s, "/brand.otf", fontDigest))), std::nullopt);
        const QStringList lines = log.linesStartingWith(u"[font]"_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(u"[font] Brand unavailable, keeping the compiled font: "_s + error), qPrintable(lines[0]));
        QVERIFY(registered.isEmpty());
    }

    void withoutADownload()
    {
        RuntimeFontLoader loader(options());
        FontOverride local;
        local.family = u"DejaVu Sans"_s;
        QCOMPARE(await(loader.ensure(local)), std::optional(u"DejaVu Sans"_s));
        FontOverride titleOnly;
        titleOnly.titleFamily = u"Display"_s;
        QCOMPARE(await(loader.ensure(titleOnly)), std::nullopt);
        QVERIFY(registered.isEmpty());
        QVERIFY(!QDir(cache->path() + u"/fonts"_s).exists());
    }

    void refusesADigestThatCannotNameAFile()
    {
        RuntimeFontLoader loader(options());
        FontOverride f = font(u"Brand"_s, "/brand.otf", u"../../etc/passwd"_s);
        QCOMPARE(await(loader.ensure(f)), std::nullopt);
        QCOMPARE(server->requestsTo("/brand.otf"), 0);
    }
};

QTEST_MAIN(TestRuntimeFont)
#include "tst_runtime_font.moc"
