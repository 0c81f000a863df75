// Two of the user's devices take playback from each other again and again: the desk in the real window
// from Main.qml over a real container, the laptop a second playback holder. Every takeover that stops
// the desk puts "Playback moved to …" on the window's snack bar, for people to read, also when it is
// the text it showed the time before. Real libmpv (null output), a real Icecast, the stand-in's
// now-playing record; both devices' time on one manual clock, which the stand-in's stamps follow.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/playback/NowPlayingReporter.h"
#include "providers/shell/AppMessenger.h"
#include "quillon/providers/Quillon.h"

#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "StandinRelay.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAccounts.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

class TestTakeoverNotices : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    std::optional<StandinRelay> relay;
    QTemporaryDir dir;

    int recordsBy(const QString &deviceId) const
    {
        int n = 0;
        for (const auto &r : server.requestsTo("/api/podcasts/now-playing"))
            n += r.method == "PUT" &&
                 QJsonDocument::fromJson(r.body).object().value(u"device_id").toString() == deviceId;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_s), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installConfigRoutes(server,
                            R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})");
        installAccountRoutes(server);
        relay = installRelayRoutes(server);
        // Straight from Icecast: the relay is not what this is about.
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
    }

    void everyTakeoverShowsItsNotice()
    {
        auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"desk.ini"_s));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        o.clock = clock;
        auto desk = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*desk);
        auto engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->rootContext()->setContextProperty(u"appContainer"_s, desk.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(item(u"homeScreen"_s));
        desk->quillon().store().setOidcTokens(testToken(u"walker"_s), clock->now().addSecs(3600),
                                              std::nullopt);
        QTRY_VERIFY(desk->deviceIdentity().current());
        const QString deskId = desk->deviceIdentity().current()->deviceId;

        Harness laptop(server, clock);
        laptop.deviceId = u"laptop-0000-4000-8000-000000000002"_s;
        laptop.token = testToken(u"walker"_s);
        laptop.expiry = clock->now().addSecs(3600);

        AudioNotifier &deskPlayer = desk->audioPlayer();
        QStringList snackBars; // every snack bar the desk's window was given
        connect(&desk->messenger(), &AppMessenger::snackBarShown, this,
                [&](int, const QString &text) { snackBars.append(text); });
        const RadioStation live = station(u"live"_s, u"Live FM"_s, icecast.mountUrl(u"/live"_s).toString());
        const QString notice = u"Playback moved to Linux"_s;

        QStringList missed;
        deskPlayer.playStation(live);
        QTRY_COMPARE_WITH_TIMEOUT(deskPlayer.state().status, PlayStatus::playing, PlayTimeoutMs);
        for (int round = 1; round <= 20; ++round) {
            const bool deskTakenOver = round % 2;
            // The server stamps its record by the devices' clock, which runs ahead of the real one.
            relay->setClockOffset(
                std::chrono::milliseconds(QDateTime::currentDateTimeUtc().msecsTo(clock->now())));
            const QString takerId = deskTakenOver ? laptop.deviceId : deskId;
            const int records = recordsBy(takerId);
            if (deskTakenOver)
                laptop.audio->playStation(live);
            else
                deskPlayer.playStation(live);
            const auto takerState = [&] { return deskTakenOver ? laptop.state() : deskPlayer.state(); };
            QTRY_COMPARE_WITH_TIMEOUT(takerState().status, PlayStatus::playing, PlayTimeoutMs);
            QTRY_VERIFY(recordsBy(takerId) > records);

            const qsizetype before = snackBars.size();
            clock->advance(
                NowPlayingReporter::kHeartbeat); // the heartbeats: the one taken over reads the record
            const auto takenState = [&] { return deskTakenOver ? deskPlayer.state() : laptop.state(); };
            QTRY_COMPARE_WITH_TIMEOUT(takenState().status, PlayStatus::stopped, PlayTimeoutMs);
            if (!deskTakenOver)
                continue;
            // As a person sees it: the text on the window's snack bar, and still there a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(snackBars.size() > before && shown(u"appSnackBar"_s), 2000);
            QTest::qWait(600);
            const QStringList given = snackBars.mid(before);
            if (given != QStringList{notice} || !shown(u"appSnackBar"_s) || text(u"appSnackText"_s) != notice)
                missed.append(u"round %1: given [%2], showing \"%3\""_s.arg(round)
                                  .arg(given.join(u" | "_s))
                                  .arg(shown(u"appSnackBar"_s) ? text(u"appSnackText"_s) : u"nothing"_s));
            QVERIFY(!deskPlayer.state().takeoverNotice); // cleared at its source
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u"; "_s)));

        await(laptop.audio->stop());
        await(deskPlayer.stop());
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        desk.reset();
    }
};

QTEST_MAIN(TestTakeoverNotices)
#include "tst_takeover_notices.moc"
