// The admin console's screens in the real Main.qml over a container against the stand-in's admin
// routes: the routes refuse anyone the server does not confirm as administrator, and the dashboard. Run
// again on a real X server (Xvfb), the screenshots of every screen are saved in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/providers/Quillon.h"

#include "QuickItems.h"
#include "Screenshots.h"
#include "StandinAdmin.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})";
const QString kAdmin = QStringLiteral("admin-token");
} // namespace

class TestAdminScreens : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    QuillonNotifier &account() { return container->quillon().store(); }
    void signIn(const QString &token)
    {
        account().setOidcTokens(token, QDateTime::currentDateTime().addSecs(3600), std::nullopt);
        UserState user;
        user.username = u"alice"_qs;
        account().setUser(user);
    }
    void start(const QString &token)
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir.filePath(QStringLiteral("prefs-%1.ini").arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs;
        o.oidcClientId = u"wavorly-desktop"_qs;
        o.audioOutput = u"null"_qs;
        container = std::make_unique<Container>(std::move(o));
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_qs);
        engine->rootContext()->setContextProperty(u"appContainer"_qs, container.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_qs));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(1100, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (!token.isEmpty()) {
            signIn(token);
            QTRY_VERIFY(!container->adminAccess().loading());
        }
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void pushRoute(const QString &route)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, route)));
    }
    void key(char c) { QTest::keyClick(window, c); }
    int requestsTo(const QByteArray &prefix)
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path.startsWith(prefix) ? 1 : 0;
        return n;
    }
private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig);
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }
    void cleanup()
    {
        engine.reset();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
        QTest::qWait(20);
    }

    // A signed-in user the server does not confirm sees a short refusal and nothing of the console is
    // asked for; once the server confirms the account the screen builds, and it goes again on sign-out.
    void nonAdministratorsAreRefusedByTheRoute()
    {
        start(u"not-an-admin"_qs);
        QVERIFY(!container->adminAccess().isAdmin());
        for (const QString &route : {u"/admin"_qs}) {
            pushRoute(route);
            QTRY_VERIFY(shown(u"adminRefusal"_qs));
            QCOMPARE(text(u"adminRefusalText"_qs), u"Only an administrator of this server can open this page."_qs);
            QVERIFY(!shown(u"adminBody"_qs) || !item(u"adminBody"_qs)->property("item").value<QObject *>());
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
        }
        QTest::qWait(200);
        QCOMPARE(requestsTo("/api/admin/overview"), 0);

        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminRefusal"_qs));
        signIn(kAdmin); // the same open route, now confirmed
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QVERIFY(!shown(u"adminRefusal"_qs));
        QCOMPARE(requestsTo("/api/admin/overview"), 1);
        account().clearOidcTokens();
        QTRY_VERIFY(shown(u"adminRefusal"_qs));
        QVERIFY(!shown(u"adminOverview"_qs));
    }

    void dashboardLeadsToTheQueues()
    {
        start(kAdmin);
        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QQuickItem *dups = shown(u"dashboardLine_Catalog duplicates"_qs);
        QVERIFY(dups);
        QCOMPARE(findItem(dups, u"value"_qs)->property("text").toString(), u"139"_qs); // 120 + 12 + 7 pending
        QQuickItem *held = shown(u"dashboardLine_FCC wikidata"_qs);
        QCOMPARE(findItem(held, u"value"_qs)->property("text").toString(), u"120"_qs);
        // A refused overview shows the server's own words.
        server.script("GET", "/api/admin/overview", StandinResponse::json("{\"error\":\"<b>maintenance</b>\"}", 503));
        QVERIFY(click(u"adminRefresh"_qs));
        QTRY_COMPARE(text(u"adminOverviewError"_qs), u"Could not load overview: <b>maintenance</b>"_qs);
        QCOMPARE(shown(u"adminOverviewError"_qs)->property("textFormat").toInt(), int(Qt::PlainText));

        // The section menu: the current section cannot be chosen.
        QVERIFY(click(u"adminSectionMenu"_qs));
        QTRY_VERIFY(shown(u"adminSection_home"_qs));
        QVERIFY(!shown(u"adminSection_home"_qs)->isEnabled());
    }

    // Each admin screen as a user sees it, in both themes.
    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start(kAdmin);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            pushRoute(u"/admin"_qs);
            QTRY_VERIFY(shown(u"adminOverview"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-dashboard"_qs + suffix));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            account().clearOidcTokens();
            pushRoute(u"/admin"_qs);
            QTRY_VERIFY(shown(u"adminRefusal"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-refused"_qs + suffix));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            signIn(kAdmin);
            QTRY_VERIFY(container->adminAccess().isAdmin());
        }
    }
};

QTEST_MAIN(TestAdminScreens)
#include "tst_admin_screens.moc"
