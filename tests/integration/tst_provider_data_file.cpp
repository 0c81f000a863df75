// The run command's sign-in provider (tests/services/oidc) as it runs there: the account pages the
// settings open answer, a sign-in made before a restart still refreshes after it (the grant and its
// refresh token are kept in the data file, which never holds the token), and a damaged data file is
// set aside whole.
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "providers/shell/SettingsModel.h"
#include "quillon/services/OidcService.h"

#include "ProviderBrowser.h"
#include "TestAwait.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace wavorly;
using namespace wavorly::test;

namespace {

struct Page
{
    int status = 0;
    QByteArray type;
    QByteArray policy;
    QByteArray body;
};

QCoro::Task<Page> fetch(QNetworkAccessManager *nam, QUrl url)
{
    std::unique_ptr<QNetworkReply> reply(co_await nam->get(QNetworkRequest(url)));
    co_return Page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                   reply->rawHeader("Content-Security-Policy"), reply->readAll()};
}

class Provider
{
public:
    explicit Provider(const QString &dir) : dir_(dir) {}
    ~Provider()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString dataFile() const { return dir_ + u"/signin/grants.json"_s; }
    QString baseUrl() const { return u"http://127.0.0.1:"_s + QString::number(port_); }

    // On the port of the run before, when there was one: the issuer stays the same.
    bool start()
    {
        QDir().mkpath(dir_ + u"/signin"_s);
        QFile::remove(dir_ + u"/port"_s);
        process_.start(u"node"_s, {QStringLiteral(WAVORLY_PROVIDER_SCRIPT), u"--port"_s, QString::number(port_),
                                    u"--port-file"_s, dir_ + u"/port"_s, u"--client-id"_s, u"wavorly-desktop"_s,
                                    u"--data-file"_s, dataFile()});
        const QDeadlineTimer deadline(30'000);
        QFile file(dir_ + u"/port"_s);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            if (file.open(QIODevice::ReadOnly)) {
                port_ = file.readAll().trimmed().toUShort();
                file.close();
                if (port_ != 0)
                    return true;
            }
            QTest::qWait(20);
        }
        qWarning("the provider did not start: %s", process_.readAllStandardError().constData());
        return false;
    }

    // What it wrote over its whole run, both streams.
    QByteArray stop(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        process_.waitForFinished(10000);
        return process_.readAllStandardOutput() + process_.readAllStandardError();
    }

private:
    QString dir_;
    quint16 port_ = 0;
    QProcess process_;
};

OidcService serviceFor(const QString &base, std::shared_ptr<ProviderBrowser> browser)
{
    return OidcService({base, u"wavorly-desktop"_s}, std::make_shared<PlatformHttpClient>(), std::move(browser),
                       Clock::system());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestProviderDataFile : public QObject
{
    Q_OBJECT

    QNetworkAccessManager nam;

private Q_SLOTS:
    // The addresses the settings screen opens, as it builds them: a page of the provider's own that
    // loads nothing from elsewhere, instead of "Not Found".
    void accountPagesAnswer_data()
    {
        QTest::addColumn<bool>("password");
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("Change Password") << true << QByteArray("<h1>Change Password</h1>");
        QTest::newRow("Security Settings") << false << QByteArray("<h1>Security Settings</h1>");
    }
    void accountPagesAnswer()
    {
        QFETCH(bool, password);
        QFETCH(QByteArray, title);
        QTemporaryDir dir;
        Provider provider(dir.path());
        QVERIFY(provider.start());
        SettingsDependencies deps;
        deps.signInBaseUrl = provider.baseUrl();
        const SettingsModel settings(deps);
        const QUrl url(password ? settings.changePasswordUrl() : settings.securitySettingsUrl());
        const Page page = await(fetch(&nam, url));
        QCOMPARE(page.status, 200);
        QVERIFY(page.type.startsWith("text/html"));
        QVERIFY2(page.body.contains(title), page.body.constData());
        QVERIFY(!page.body.contains("//"));
        QCOMPARE(page.policy, QByteArray("default-src 'self' 'unsafe-inline' data:"));
    }

    // The app keeps only the refresh token across runs of the demo; the provider that comes back
    // must still honour it, however the one before ended once the sign-in was kept.
    void signInOutlivesARestart_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("stopped by SIGTERM") << int(SIGTERM);
        QTest::newRow("killed once the file has it") << int(SIGKILL);
    }
    void signInOutlivesARestart()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        Provider provider(dir.path());
        QVERIFY(provider.start());
        auto browser = std::make_shared<ProviderBrowser>();
        browser->login = u"alice"_s;
        OidcService first = serviceFor(provider.baseUrl(), browser);
        const OidcTokens signedIn = await(first.login());
        QVERIFY(signedIn.refreshToken);
        if (signal == SIGKILL)
            QTRY_VERIFY_WITH_TIMEOUT(contentOf(provider.dataFile()).contains("RefreshToken:"), 5000);
        provider.stop(signal);

        const QFileInfo data(provider.dataFile());
        QVERIFY(data.exists());
        QCOMPARE(data.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(!contentOf(data.filePath()).contains(signedIn.refreshToken->toUtf8()));

        QVERIFY(provider.start());
        OidcService again = serviceFor(provider.baseUrl(), browser);
        const OidcTokens refreshed = await(again.refresh(*signedIn.refreshToken));
        QCOMPARE(refreshed.subject, std::optional<QString>(u"alice"_s));
        QVERIFY(refreshed.refreshToken && *refreshed.refreshToken != *signedIn.refreshToken);
    }

    void setsADamagedFileAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut off") << QByteArray("{\"format\":\"wavorly-oidc-grants\",\"records\":[{\"key\":");
        QTest::newRow("not ours") << QByteArray("{\"format\":\"something-else\"}");
    }
    void setsADamagedFileAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        Provider provider(dir.path());
        QVERIFY(QDir().mkpath(dir.filePath(u"signin"_s)));
        {
            QFile damaged(provider.dataFile());
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(content);
        }
        QVERIFY(provider.start());
        const Page discovery = await(fetch(&nam, QUrl(provider.baseUrl() + u"/.well-known/openid-configuration"_s)));
        QCOMPARE(discovery.status, 200);
        const QByteArray log = provider.stop(SIGTERM);
        const QStringList aside = QDir(dir.filePath(u"signin"_s)).entryList({u"grants.json.damaged-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contentOf(dir.filePath(u"signin/"_s + aside[0])), content);
        QVERIFY2(log.contains("damaged") && log.contains(aside[0].toUtf8()), log.constData());
    }
};

QTEST_GUILESS_MAIN(TestProviderDataFile)
#include "tst_provider_data_file.moc"
