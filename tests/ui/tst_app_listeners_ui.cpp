// The app-wide listeners in the whole window from the real Main.qml over a real container against the
// stand-in: the consent dialog for a command that reaches the real command inbox, the inbox's and the
// player's notices as snack bars, the session-expired banner, and the ring screen.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "theme/AppTheme.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/UrlOpener.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/inbox/CommandInboxService.h"
#include "quillon/providers/Quillon.h"

#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "StandinInbox.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QQmlExpression>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// Remote control on, so that the command inbox polls once the user is signed in.
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":true}})";

// A browser that is opened and never comes back.
class SilentBrowser : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

Alarm alarmWithId(int id)
{
    Alarm alarm;
    alarm.id = id;
    return alarm;
}

} // namespace

class TestAppListenersUi : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinInbox> inbox;
    QTemporaryDir dir;
    std::shared_ptr<SilentBrowser> browser;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    int depth() { return navigator()->property("depth").toInt(); }
    // The consent dialogs that exist now (closing ones included), and the one that is open.
    QList<QObject *> prompts() { return window->contentItem()->findChildren<QObject *>(QStringLiteral("remoteControlPrompt")); }
    QObject *openPrompt()
    {
        for (QObject *p : prompts())
            if (p->property("opened").toBool())
                return p;
        return nullptr;
    }
    QString deviceId() { return container->deviceIdentity().current()->deviceId; }
    QJsonValue ackField(const QString &id, const QString &key)
    {
        const auto ack = inbox->ackFor(id);
        return ack ? ack->body.value(key) : QJsonValue();
    }

    void start()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir.filePath(QStringLiteral("prefs-%1.ini").arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
        o.oidcClientId = QStringLiteral("wavorly-desktop");
        o.urlOpener = browser;
        o.audioOutput = QStringLiteral("null");
        container = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("appContainer"), container.get());
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml")));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(item(QStringLiteral("homeScreen")));
    }
    void signIn()
    {
        container->quillon().store().setOidcTokens(QStringLiteral("listener-token"),
                                                   QDateTime::currentDateTime().addSecs(3600), std::nullopt);
        QTRY_VERIFY(container->deviceIdentity().current());
        QTRY_VERIFY(container->commandInbox().state().polling);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig);
        InboxOptions options;
        options.maxHold = 1s;
        inbox = installInboxRoutes(server, options);
    }
    void init()
    {
        browser = std::make_shared<SilentBrowser>();
        server.clearRequests();
        server.clearScripts();
    }
    void cleanup()
    {
        if (container)
            container->quillon().cancelLogin();
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
        QTest::qWait(20);
    }

    // ---- the consent dialog and the inbox's notice

    void allowingRunsTheCommandAndItsNoticeShows()
    {
        start();
        signIn();
        const QString id = inbox->queue(deviceId(), QStringLiteral("stop"), {}, QStringLiteral("assistant"));
        QTRY_VERIFY(openPrompt());
        QCOMPARE(prompts().size(), 1);
        QVERIFY(text(QStringLiteral("remoteControlPromptText"))
                    .startsWith(QStringLiteral("A request from the assistant wants to stop playback on this device.")));
        QVERIFY(click(QStringLiteral("remoteControlAllow")));
        QTRY_VERIFY(inbox->ackFor(id));
        QCOMPARE(ackField(id, QStringLiteral("ok")), QJsonValue(true));
        QCOMPARE(container->commandInbox().state().consent, RemoteControlConsent::allowed);
        // The inbox's notice is shown once and cleared at the source.
        QTRY_COMPARE(text(QStringLiteral("appSnackText")), QStringLiteral("Stopped — via the assistant"));
        QVERIFY(!container->commandInbox().state().notice);
        // The dialog is gone once it closed.
        QTRY_VERIFY(prompts().isEmpty());
    }

    void aDismissedDialogAnswersNoneAndTheNextCommandAsksAgain()
    {
        start();
        signIn();
        const QString first = inbox->queue(deviceId(), QStringLiteral("set_volume"),
                                           QJsonObject{{QStringLiteral("level"), 0.4}}, QStringLiteral("mcp"));
        QTRY_VERIFY(openPrompt());
        QVERIFY(text(QStringLiteral("remoteControlPromptText"))
                    .startsWith(QStringLiteral("A request from your AI assistant wants to change the volume on this device.")));
        // Closed without a button: a press outside the dialog.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(inbox->ackFor(first));
        QCOMPARE(ackField(first, QStringLiteral("ok")), QJsonValue(false));
        QCOMPARE(ackField(first, QStringLiteral("error")), QJsonValue(CommandInboxService::kNotThisTime));
        QCOMPARE(container->commandInbox().state().consent, RemoteControlConsent::unset);

        const QString second = inbox->queue(deviceId(), QStringLiteral("stop"));
        QTRY_VERIFY(openPrompt());
        QVERIFY(text(QStringLiteral("remoteControlPromptText")).contains(QStringLiteral("stop playback")));
        QVERIFY(click(QStringLiteral("remoteControlRefuse")));
        QTRY_VERIFY(inbox->ackFor(second));
        QCOMPARE(ackField(second, QStringLiteral("error")), QJsonValue(CommandInboxService::kDeclined));
        QTRY_VERIFY(prompts().isEmpty());
    }

    // ---- the player's notice

    void aPlaybackErrorShowsOnceAsASnackBar()
    {
        start();
        RadioStation dead;
        dead.stationUuid = QStringLiteral("dead-1");
        dead.name = QStringLiteral("<i>Dead</i> FM");
        dead.url = QStringLiteral("http://127.0.0.1:9/stream");
        container->audioPlayer().playStation(dead);
        QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("appSnackText")).contains(QStringLiteral("<i>Dead</i> FM")), 20000);
        QCOMPARE(item(QStringLiteral("appSnackText"))->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(!container->audioPlayer().state().errorNotice);
    }

    // ---- failed changes to the user's own stations

    void aFailedChangeOfTheUsersStationsShowsAsASnackBar_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("notice");
        QTest::newRow("delete, signed out") << false << QStringLiteral("delete")
                                            << QStringLiteral("Delete failed: Sign in to keep your own stations.");
        QTest::newRow("delete, refused") << true << QStringLiteral("delete")
                                         << QStringLiteral("Delete failed: Exception: HTTP 500");
        QTest::newRow("save from the player, refused") << true << QStringLiteral("save")
                                                       << QStringLiteral("Save failed: Exception: HTTP 500");
    }
    void aFailedChangeOfTheUsersStationsShowsAsASnackBar()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, action);
        QFETCH(QString, notice);
        start();
        if (signedIn)
            signIn();
        // Every try of the client's retries is refused.
        server.script("DELETE", "/api/my-stations/own-1", StandinResponse::json("{\"error\":\"nope\"}", 500), -1);
        server.script("PUT", "/api/my-stations/own-1", StandinResponse::json("{\"error\":\"nope\"}", 500), -1);
        RadioStation own;
        own.stationUuid = QStringLiteral("own-1");
        own.name = QStringLiteral("Own FM");
        own.url = QStringLiteral("http://127.0.0.1:9/own");
        if (action == u"save") {
            // What the player's star calls.
            container->myStations().save(QVariant::fromValue(own));
        } else {
            own.version = QStringLiteral("1");
            const QVariant properties = QVariantMap{{QStringLiteral("station"), QVariant::fromValue(own)}};
            QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_ARG(QString, QStringLiteral("StationDetailScreen")),
                                              Q_ARG(QVariant, properties)));
            QTRY_COMPARE(top()->objectName(), QStringLiteral("stationDetailScreen"));
            QVERIFY(click(QStringLiteral("deleteStation")));
            // Styled as every question of the app: flat buttons, "Delete" in the error colour.
            QQuickItem *confirm = nullptr;
            QTRY_VERIFY((confirm = item(QStringLiteral("deleteConfirm"))) && confirm->isVisible());
            QVERIFY(confirm->property("flat").toBool());
            // The colour the Material style draws its text in (this test runs under the default style).
            QQmlExpression foreground(qmlContext(confirm), confirm, QStringLiteral("Material.foreground"));
            QCOMPARE(foreground.evaluate().value<QColor>(), container->appTheme().tokens().error);
            QTRY_VERIFY(click(QStringLiteral("deleteConfirm")));
        }
        QTRY_COMPARE(text(QStringLiteral("appSnackText")), notice);
        if (action == u"delete")
            QCOMPARE(top()->objectName(), QStringLiteral("stationDetailScreen"));
    }

    // ---- the session banner

    void theSessionBanner()
    {
        start();
        QVERIFY(!shown(QStringLiteral("appBanner")));
        Quillon &account = container->quillon();
        account.setSessionExpired(true);
        QTRY_VERIFY(shown(QStringLiteral("appBanner")));
        QCOMPARE(text(QStringLiteral("appBannerText")), QStringLiteral("Your session expired. Please sign in again."));
        QCOMPARE(item(QStringLiteral("appBannerText"))->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(shown(QStringLiteral("appBannerLockIcon")));
        QCOMPARE(text(QStringLiteral("appBannerAction0")), QStringLiteral("Sign in"));
        QCOMPARE(text(QStringLiteral("appBannerAction1")), QStringLiteral("Dismiss"));
        // The routes move down below it rather than under it.
        QQuickItem *banner = shown(QStringLiteral("appBanner"));
        QTRY_VERIFY(banner->height() > 0);
        QCOMPARE(item(QStringLiteral("rootNavigator"))->y(), banner->height());

        QVERIFY(click(QStringLiteral("appBannerAction1"))); // Dismiss
        QTRY_VERIFY(!shown(QStringLiteral("appBanner")));
        QTRY_COMPARE(item(QStringLiteral("rootNavigator"))->y(), 0.0);
        // It comes back when the flag turns true again, and goes when it turns false.
        account.setSessionExpired(false);
        account.setSessionExpired(true);
        QTRY_VERIFY(shown(QStringLiteral("appBanner")));
        account.setSessionExpired(false);
        QTRY_VERIFY(!shown(QStringLiteral("appBanner")));

        // "Sign in" takes the banner away and opens the provider's sign-in in the browser.
        account.setSessionExpired(true);
        QTRY_VERIFY(shown(QStringLiteral("appBanner")));
        QVERIFY(click(QStringLiteral("appBannerAction0")));
        QTRY_VERIFY(!shown(QStringLiteral("appBanner")));
        QTRY_COMPARE(browser->opened.size(), 1);
        QVERIFY(browser->opened.first().path().endsWith(QStringLiteral("/oauth/v2/authorize")));
        // Giving it up is swallowed: no snack bar, and the flag stays.
        account.cancelLogin();
        QTest::qWait(100);
        QVERIFY(!shown(QStringLiteral("appSnackBar")));
        QVERIFY(account.sessionExpired());
    }

    // ---- the ring screen

    void theRingScreenFollowsTheRingingAlarm()
    {
        start();
        RingingAlarm &ringing = container->ringingAlarm();
        QQuickItem *home = top();
        ringing.set(alarmWithId(1));
        QTRY_COMPARE(top()->objectName(), QStringLiteral("alarmRingScreen"));
        QCOMPARE(depth(), 2);
        // A second alarm while one rings pushes nothing.
        ringing.set(alarmWithId(2));
        QCOMPARE(depth(), 2);
        // The alarm stops: the ring screen goes.
        ringing.set(std::nullopt);
        QTRY_COMPARE(top(), home);

        // Closed by the user, it is forgotten: the next alarm rings again.
        ringing.set(alarmWithId(3));
        QTRY_COMPARE(depth(), 2);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top(), home);
        ringing.set(alarmWithId(4));
        QTRY_COMPARE(depth(), 2);
        ringing.set(std::nullopt);
        QTRY_COMPARE(top(), home);
    }

    void anAlarmRingingAtStartGetsItsScreenAfterTheFirstFrame()
    {
        start();
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(20);
        container->ringingAlarm().set(alarmWithId(7));
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("appContainer"), container.get());
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Wavorly/Main.qml")));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QTRY_COMPARE(depth(), 2);
        QCOMPARE(top()->objectName(), QStringLiteral("alarmRingScreen"));
    }
};

QTEST_MAIN(TestAppListenersUi)
#include "tst_app_listeners_ui.moc"
