// The crash-report client: off without a DSN; events wait in the outbox until the service takes them.
#include "core/CrashReporter.h"
#include "core/Errors.h"
#include "core/Json.h"

#include "StandinServer.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

// Drives the process-wide crash reporter through its static init and checks what lands in an
// outbox folder and what goes over HTTP. Each test calls init with its own temporary outbox,
// reports an event, then inspects the pending files or the requests recorded by a local server.
// The reporter is one shared instance, so settings from one test last until the next init.
class TestCrashReporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dsnDecidesWhetherReportingIsOn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("none") << QString() << false << QString();
        QTest::newRow("no key") << QStringLiteral("https://127.0.0.1/5") << false << QString();
        QTest::newRow("no project") << QStringLiteral("https://k@127.0.0.1/") << false << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://k@127.0.0.1/5") << false << QString();
        // The key before the @ is dropped, the port stays, and the last path segment becomes the
        // project: /5 turns into /api/5/store/.
        QTest::newRow("complete") << QStringLiteral("https://pub@127.0.0.1:9000/5") << true
                                  << QStringLiteral("https://127.0.0.1:9000/api/5/store/");
        // Segments ahead of the project stay in front of api, so /sub/5 gives /sub/api/5/store/
        // and not /api/sub/5/store/.
        QTest::newRow("with a path") << QStringLiteral("https://pub@127.0.0.1/sub/5") << true
                                     << QStringLiteral("https://127.0.0.1/sub/api/5/store/");
    }
    void dsnDecidesWhetherReportingIsOn()
    {
        QFETCH(QString, dsn);
        QFETCH(bool, enabled);
        QFETCH(QString, endpoint);
        QTemporaryDir outbox;
        QCOMPARE(CrashReporter::init({.dsn = dsn, .outboxDir = outbox.path()}), enabled);
        QCOMPARE(CrashReporter::instance()->storeEndpoint().toString(), endpoint);
        CrashReporter::instance()->report(QStringLiteral("T"), QStringLiteral("m"));
        // The test runs no event loop between report and this count, so the file has to be on disk
        // by the time report returns. A disabled reporter must leave the folder empty.
        QCOMPARE(QDir(outbox.path()).entryList(QDir::Files).size(), enabled ? 1 : 0);
    }

    void eventsLeaveTheOutboxOnlyWhenAccepted()
    {
        StandinServer service;
        QVERIFY(service.start());
        service.route("POST", "/api/7/store/", [](const RecordedRequest &) { return StandinResponse::json("{}"); });
        // The scripted 503 answers the first request, and the standing route above answers the
        // retry with {}.
        service.script("POST", "/api/7/store/", StandinResponse::empty(503));

        QTemporaryDir outbox;
        const QString dsn = QStringLiteral("http://publickey@127.0.0.1:%1/7").arg(service.port());
        QVERIFY(CrashReporter::init({.dsn = dsn, .release = QStringLiteral("wavorly@1.0"), .outboxDir = outbox.path()}));
        auto *reporter = CrashReporter::instance();

        // Throwing and catching gives std::current_exception a live exception to hand over, as a
        // real catch block would.
        try {
            throw ApiException(QStringLiteral("HTTP 500"));
        } catch (...) {
            reporter->report(std::current_exception());
        }
        QTRY_COMPARE(service.requests().size(), 1);
        // Refused: the event stays for the next attempt.
        QTRY_COMPARE(reporter->pendingFiles().size(), 1);
        // The server records a request before the client has handled the reply, so the count above
        // could pass too early. The pause lets a late removal show up.
        QTest::qWait(100);
        QCOMPARE(reporter->pendingFiles().size(), 1);

        // The retry is asked for explicitly; the two waits then cover the second request and the
        // deletion that follows its acceptance.
        reporter->flush();
        QTRY_COMPARE(service.requests().size(), 2);
        QTRY_COMPARE(reporter->pendingFiles().size(), 0);

        const RecordedRequest sent = service.requests().last();
        QVERIFY(sent.header("X-Sentry-Auth")->contains("sentry_key=publickey"));
        const QJsonObject event = json::parseObject(sent.body);
        // No environment was passed to init, so this is the default value.
        QCOMPARE(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        QCOMPARE(event.value(QStringLiteral("release")).toString(), QStringLiteral("wavorly@1.0"));
        const QJsonObject exception =
            event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().first().toObject();
        QCOMPARE(exception.value(QStringLiteral("value")).toString(), QStringLiteral("Exception: HTTP 500"));
        CrashReporter::init({});
    }

    void secretsNeverReachTheOutbox_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secret");
        // Selects the report overload: an exception pointer when true, a type and message pair
        // when false. Both must mask secrets.
        QTest::addColumn<bool>("thrown");
        QTest::newRow("bearer token") << QStringLiteral("GET /api/me sent Authorization: Bearer at-5e1f") << QStringLiteral("at-5e1f")
                                      << false;
        QTest::newRow("refresh token in a body")
            << QStringLiteral("token refresh refused: {\"refresh_token\":\"rt-77c2\"}") << QStringLiteral("rt-77c2") << true;
        QTest::newRow("access token in a query")
            << QStringLiteral("GET http://127.0.0.1/x?access_token=q9z1&page=2 failed") << QStringLiteral("q9z1") << true;
    }
    void secretsNeverReachTheOutbox()
    {
        QFETCH(QString, message);
        QFETCH(QString, secret);
        QFETCH(bool, thrown);
        QTemporaryDir outbox;
        // Port 9 on loopback: nothing listens, so the event stays in the outbox.
        QVERIFY(CrashReporter::init({.dsn = QStringLiteral("http://k@127.0.0.1:9/1"), .outboxDir = outbox.path()}));
        auto *reporter = CrashReporter::instance();
        if (thrown) {
            try {
                throw ApiException(message);
            } catch (...) {
                reporter->report(std::current_exception());
            }
        } else {
            reporter->report(QStringLiteral("T"), message);
        }
        const QStringList events = reporter->pendingFiles();
        // Also guards first() below, which needs a non-empty list.
        QCOMPARE(events.size(), 1);
        QFile file(events.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY2(!written.contains(secret), qPrintable(written));
        // The marker shows that the message was written with the secret masked, not that the whole
        // text was left out.
        QVERIFY2(written.contains(QStringLiteral("[redacted]")), qPrintable(written));
        // Changes the shared settings while the temporary outbox still exists; it is deleted when
        // this function returns.
        CrashReporter::init({});
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crash_reporter.moc"
