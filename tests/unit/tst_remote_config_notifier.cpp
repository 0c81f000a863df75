// The configuration holder and its client against the stand-in server, on a manual clock.
#include "app/Container.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/DeviceIdentity.h"
#include "core/Preferences.h"
#include "models/RemoteConfig.h"
#include "providers/shell/RemoteConfigNotifier.h"

#include "LogCapture.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray configPath = "/api/config";

QByteArray document(const QByteArray &members)
{
    return "{\"schemaVersion\":1" + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

} // namespace

class TestRemoteConfigNotifier : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<Preferences> prefs;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Container> container;
    std::function<QCoro::Task<QString>()> appVersionLoader;

    Container &make()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = prefs;
        o.clock = clock;
        o.appVersionLoader = appVersionLoader;
        container = std::make_unique<Container>(std::move(o));
        return *container;
    }
    void serve(const QByteArray &body, int status = 200, std::chrono::milliseconds delay = 0ms)
    {
        StandinResponse r = StandinResponse::json(body, status);
        r.delay = delay;
        server.script("GET", configPath, r, -1);
    }
    qsizetype fetches() const { return server.requestsTo(configPath).size(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(server.start()); }

    void init()
    {
        server.clearScripts();
        server.clearRequests();
        installConfigRoutes(server);
        dir = std::make_unique<QTemporaryDir>();
        prefs = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        clock = std::make_shared<ManualClock>();
        appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.0"_s; };
        container.reset();
    }

    void sendsTheAppVersionAndPlatform()
    {
        LogCapture log;
        await(make().remoteConfig().refresh());
        const QList<RecordedRequest> sent = server.requestsTo(configPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, "GET"_ba);
        QCOMPARE(sent[0].header("X-App-Version"), std::optional("1.4.0"_ba));
        QCOMPARE(sent[0].header("X-App-Platform"), std::optional(DeviceIdentity::platformTag().toUtf8()));
        QCOMPARE(sent[0].header("Accept"), std::optional("application/json"_ba));
        QVERIFY(!sent[0].header("Authorization"));
    }

    void appliesAndCachesADocument()
    {
        serve(document(R"("flags":{"podcasts":false,"uploads":false,"alarms":true},"version":{"minimum":"1.5"},)"
                       "\"copy\":{\"about.notice\":\"Hi\"},\"links\":{\"support\":\"https://help.example\"},"
                       "\"theme\":{\"tokens\":{\"accent\":\"#00aaff\"}},\"nav\":{\"homeTabs\":[\"browse\"]},\"ttlSeconds\":120"));
        LogCapture log;
        RemoteConfigNotifier &notifier = make().remoteConfig();
        QSignalSpy changed(&notifier, &RemoteConfigNotifier::stateChanged);
        await(notifier.refresh());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(notifier.state().flag(u"podcasts"_s), false);
        QCOMPARE(notifier.state().fetchedAt, std::optional(clock->now()));
        QCOMPARE(log.linesStartingWith(u"[remote-config]"_s),
                 QStringList{u"[remote-config] applied: off=[podcasts, uploads] min=1.5 rec=null copy=[about.notice] "
                             u"theme={tokens: {accent: #FF00AAFF}} nav={homeTabs: [browse]} links=[support]"_s});
        QCOMPARE(prefs->text(RemoteConfigNotifier::cacheKey),
                 std::optional(QString::fromUtf8(notifier.state().toJson().toJson())));
        QCOMPARE(prefs->integer(RemoteConfigNotifier::fetchedAtKey), std::optional(clock->now().toMSecsSinceEpoch()));
    }

    void twoCallersShareOneRefresh()
    {
        serve(document(R"("flags":{"alarms":false})"), 200, 150ms);
        RemoteConfigNotifier &notifier = make().remoteConfig();
        int completed = 0;
        auto caller = [&]() -> QCoro::Task<void> {
            co_await notifier.refresh();
            ++completed;
        };
        auto first = caller();
        auto second = caller();
        QVERIFY(notifier.isRefreshing());
        QTRY_COMPARE(completed, 2);
        QCOMPARE(fetches(), 1);
        QVERIFY(!notifier.isRefreshing());
        QCOMPARE(notifier.state().flag(u"alarms"_s), false);
        await(notifier.refresh()); // after completion: a new request
        QCOMPARE(fetches(), 2);
    }

    void failuresKeepTheLastGoodConfiguration_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("503") << 503 << "{}"_ba << u"[remote-config] fetch failed, keeping current: Exception: HTTP 503"_s;
        QTest::newRow("array") << 200 << "[1,2]"_ba
                               << u"[remote-config] fetch failed, keeping current: FormatException: config payload is not an object"_s;
        QTest::newRow("broken JSON") << 200 << "{\"flags\":"_ba << QString(); // any fetch-failed line
        QTest::newRow("newer schema") << 200 << R"({"schemaVersion":2,"flags":{"podcasts":true}})"_ba
                                      << u"[remote-config] newer schema than this build; ignoring"_s;
    }
    void failuresKeepTheLastGoodConfiguration()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        serve(document(R"("flags":{"podcasts":false})"));
        RemoteConfigNotifier &notifier = make().remoteConfig();
        await(notifier.refresh());
        const auto cached = prefs->text(RemoteConfigNotifier::cacheKey);
        const auto cachedAt = prefs->integer(RemoteConfigNotifier::fetchedAtKey);
        QVERIFY(cached);

        server.clearScripts();
        serve(body, status);
        clock->advance(3'600'000);
        LogCapture log;
        QSignalSpy changed(&notifier, &RemoteConfigNotifier::stateChanged);
        await(notifier.refresh());
        QCOMPARE(fetches(), 2);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(notifier.state().flag(u"podcasts"_s), false);
        QCOMPARE(prefs->text(RemoteConfigNotifier::cacheKey), cached);
        QCOMPARE(prefs->integer(RemoteConfigNotifier::fetchedAtKey), cachedAt);
        const QStringList lines = log.linesStartingWith(u"[remote-config]"_s);
        QCOMPARE(lines.size(), 1);
        if (line.isEmpty())
            QVERIFY2(lines[0].startsWith(u"[remote-config] fetch failed, keeping current: FormatException: "_s),
                     qPrintable(lines[0]));
        else
            QCOMPARE(lines[0], line);
    }

    void timeToLiveOnAManualClock()
    {
        serve(document(R"("ttlSeconds":120)"));
        RemoteConfigNotifier &notifier = make().remoteConfig();
        await(notifier.init()); // no cache: the default is stale
        QCOMPARE(fetches(), 1);
        await(notifier.refreshIfStale());
        QCOMPARE(fetches(), 1);
        clock->advance(119'999);
        await(notifier.refreshIfStale());
        QCOMPARE(fetches(), 1);
        clock->advance(1);
        await(notifier.refreshIfStale());
        QCOMPARE(fetches(), 2);
    }

    void startsFromTheCache_data()
    {
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("expectedFetches");
        QTest::newRow("fresh") << true << qint64(299'000) << 0;
        QTest::newRow("stale") << true << qint64(300'000) << 1;
        QTest::newRow("no fetch time counts as now") << false << qint64(0) << 0;
    }
    void startsFromTheCache()
    {
        QFETCH(bool, withTime);
        QFETCH(qint64, ageMs);
        QFETCH(int, expectedFetches);
        prefs->setText(RemoteConfigNotifier::cacheKey, QString::fromUtf8(document(R"("flags":{"sonosCast":false},"ttlSeconds":300)")));
        if (withTime)
            prefs->setInteger(RemoteConfigNotifier::fetchedAtKey, clock->now().toMSecsSinceEpoch() - ageMs);
        serve(document(R"("flags":{"sonosCast":true})"));
        RemoteConfigNotifier &notifier = make().remoteConfig();
        await(notifier.init());
        QCOMPARE(fetches(), qsizetype(expectedFetches));
        QCOMPARE(notifier.state().flag(u"sonosCast"_s), expectedFetches == 1);
        if (!withTime) {
            // Fresh for its whole time to live from the moment it was loaded.
            clock->advance(299'999);
            await(notifier.refreshIfStale());
            QCOMPARE(fetches(), 0);
            clock->advance(1);
            await(notifier.refreshIfStale());
            QCOMPARE(fetches(), 1);
        }
    }

    void unreadableCache_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<bool>("logged");
        QTest::newRow("broken JSON") << u"{\"flags\":"_s << true;
        QTest::newRow("not an object") << u"[1]"_s << false;
        QTest::newRow("newer schema") << u"{\"schemaVersion\":5}"_s << false;
    }
    void unreadableCache()
    {
        QFETCH(QString, cache);
        QFETCH(bool, logged);
        prefs->setText(RemoteConfigNotifier::cacheKey, cache);
        server.script("GET", configPath, StandinResponse::empty(503), -1);
        LogCapture log;
        RemoteConfigNotifier &notifier = make().remoteConfig();
        await(notifier.init());
        QVERIFY(!notifier.state().fetchedAt); // still the built-in default
        const QStringList lines = log.linesStartingWith(u"[remote-config] cache unreadable: "_s);
        QCOMPARE(lines.size(), logged ? 1 : 0);
    }

    void noAppVersionNoFetch()
    {
        appVersionLoader = []() -> QCoro::Task<QString> {
            throw std::runtime_error("no package information");
            co_return QString();
        };
        LogCapture log;
        await(make().remoteConfig().refresh());
        QCOMPARE(fetches(), 0);
        QVERIFY(log.linesStartingWith(u"[remote-config]"_s).isEmpty());
    }

    void flagNotifiesOnlyOnChange()
    {
        serve(document(R"("flags":{"sonosCast":false,"alarms":true})"));
        Container &c = make();
        DerivedValueBase *sonosCast = c.flag(u"sonosCast"_s);
        QCOMPARE(c.flag(u"sonosCast"_s), sonosCast); // one value per name
        QCOMPARE(sonosCast->variant(), QVariant(true));
        QSignalSpy spy(sonosCast, &DerivedValueBase::changed);
        QSignalSpy holder(&c.remoteConfig(), &RemoteConfigNotifier::stateChanged);
        await(c.remoteConfig().refresh());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(sonosCast->variant(), QVariant(false));

        server.clearScripts();
        serve(document(R"("flags":{"sonosCast":false,"alarms":false})"));
        await(c.remoteConfig().refresh());
        QCOMPARE(holder.size(), 2); // the holder notifies on every applied document
        QCOMPARE(spy.size(), 1);    // the flag did not change
    }

    void updateSeverityWaitsForTheAppVersion()
    {
        auto gate = std::make_shared<Wakeup>();
        appVersionLoader = [gate]() -> QCoro::Task<QString> {
            co_await *gate;
            co_return u"1.0"_s;
        };
        prefs->setText(RemoteConfigNotifier::cacheKey, QString::fromUtf8(document(R"("version":{"minimum":"2.0"})")));
        prefs->setInteger(RemoteConfigNotifier::fetchedAtKey, clock->now().toMSecsSinceEpoch());
        Container &c = make();
        DerivedValue<UpdateSeverity> &severity = c.updateSeverity();
        detach(c.remoteConfig().init(), u"init"_s);
        QTRY_VERIFY(c.remoteConfig().state().version.minimum.has_value());
        QCOMPARE(severity.value(), UpdateSeverity::None);
        gate->fire();
        QTRY_COMPARE(severity.value(), UpdateSeverity::Required);
    }

    void nudgesOncePerVersion()
    {
        RemoteConfigNotifier &notifier = make().remoteConfig();
        QVERIFY(notifier.shouldNudge(u"1.6"_s));
        QVERIFY(!notifier.shouldNudge(u"1.6"_s));
        QVERIFY(!notifier.shouldNudge(u"1.6"_s));
        QVERIFY(notifier.shouldNudge(u"1.7"_s));
        QCOMPARE(prefs->text(RemoteConfigNotifier::nudgedVersionKey), std::optional(u"1.7"_s));
    }

    void aDisposedHolderIgnoresALateAnswer()
    {
        serve(document(R"("flags":{"alarms":false})"), 200, 200ms);
        Container &c = make();
        bool ended = false;
        // Wait for the refresh itself to end, not for a guessed time: a loaded machine answers late.
        auto refreshThen = [](QCoro::Task<void> task, bool &flag) -> QCoro::Task<void> {
            co_await std::move(task);
            flag = true;
        };
        detach(refreshThen(c.remoteConfig().refresh(), ended), u"refresh"_s);
        QVERIFY(server.waitForRequests(1));
        container.reset();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        QVERIFY(!prefs->text(RemoteConfigNotifier::cacheKey));
    }
};

QTEST_GUILESS_MAIN(TestRemoteConfigNotifier)
#include "tst_remote_config_notifier.moc"
