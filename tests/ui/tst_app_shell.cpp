// The whole window from the real Main.qml over a real container against the stand-in: start-up to the
// home screen with the configured tabs, the station search, the drawer's sign-in against the real
// OpenID Connect provider (and giving it up), sign-out, the admin entry, named routes, theme switching
// and the update overlay. On a real X server (Xvfb) it also saves screenshots of the home screen in both
// themes and of the drawer.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/shell/HomeScreenModel.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "GoingBack.h"
#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "ProviderBrowser.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// The server's configuration for these tests: the user's stations first, no recordings tab, and no
// command inbox polling in the background.
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,
    "flags":{"recordings":false,"remoteControl":false},
    "nav":{"homeTabs":["myStations","browse","recordings"]}})";

QString providerBaseUrl()
{
    QFile f(qEnvironmentVariable("WAVORLY_TEST_OIDC_DIR") + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(f.readAll().trimmed());
}

// The system browser: the provider's login walked over HTTP, or a browser the user never looks at.
class Browser : public UrlOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        if (refuse)
            return false;
        return walk ? real.open(url) : true;
    }
    ProviderBrowser real;
    bool walk = true;
    bool refuse = false;
    QList<QUrl> opened;
};

// A desktop without a keyring service: nothing can be stored.
class NoKeyring : public InMemorySecureStore
{
public:
    QCoro::Task<void> write(QString, QString) override
    {
        throw WavorlyException(u"Secure storage could not write: Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"_qs);
        co_return;
    }
};

// WCAG's contrast ratio of two opaque colours: 1 (the same) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
}

} // namespace

class TestAppShell : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::shared_ptr<Browser> browser;
    std::shared_ptr<SecureStore> keyring;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    AppRoot *appRoot() { return window->property("appRoot").value<AppRoot *>(); }
    QQuickItem *home() { return item(QStringLiteral("homeScreen")); }
    HomeScreenModel *homeModel() { return home()->property("model").value<HomeScreenModel *>(); }
    QObject *drawer() { return home()->property("drawer").value<QObject *>(); }
    // A real press and release in the middle of the item.
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    QStringList tabLabels()
    {
        QStringList out;
        for (const QVariant &tab : homeModel()->tabs())
            out.append(tab.toMap().value(QStringLiteral("label")).toString());
        return out;
    }
    QStringList drawerRows()
    {
        QStringList out;
        for (const QVariant &row : drawer()->property("model").value<QObject *>()->property("entries").toList())
            out.append(row.toMap().value(QStringLiteral("label")).toString());
        return out;
    }
    void openDrawer()
    {
        QVERIFY(click(QStringLiteral("drawerButton")));
        QTRY_VERIFY(drawer()->property("opened").toBool());
    }
    void pushRoute(const QString &route)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QString, route)));
    }
    // Key by key into the focused item, as a user types.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, char(c.toLatin1()));
    }
    void popToHome() { QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot")); }
    void pushScreen(const QString &screen)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, screen),
                                          Q_ARG(QVariant, QVariant(QVariantMap()))));
    }
    QQuickItem *focused() const { return window->activeFocusItem(); }
    // The named item, or the item it lies in, has the keyboard focus.
    bool focusIn(const QString &name) const
    {
        for (QQuickItem *at = focused(); at; at = at->parentItem())
            if (at->objectName() == name)
                return true;
        return false;
    }
    // Presses Tab until the focus is in the named item; false when it never gets there.
    bool tabTo(const QString &name, int most = 40)
    {
        for (int i = 0; i < most; ++i) {
            if (focusIn(name))
                return true;
            QTest::keyClick(window, Qt::Key_Tab);
        }
        return focusIn(name);
    }
    void waitActive()
    {
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The row under the home screen's tab strip starts at the strip's bottom, not under it.
    void belowTheTabStrip(const QString &row, const char *when)
    {
        QQuickItem *strip = shown(u"homeTabStrip"_qs);
        QVERIFY2(strip, when);
        QTRY_VERIFY2(shown(row), when);
        const qreal stripBottom = strip->mapToScene(QPointF(0, strip->height())).y();
        QTRY_VERIFY2(shown(row)->mapToScene(QPointF()).y() >= stripBottom - 0.5,
                     qPrintable(u"%1: %2 at %3, the strip ends at %4"_qs.arg(QString::fromLatin1(when), row)
                                    .arg(shown(row)->mapToScene(QPointF()).y()).arg(stripBottom)));
    }
    QuillonNotifier &account() { return container->quillon().store(); }

    void start(const QString &signInBaseUrl = {})
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs-%1.ini").arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = keyring;
        o.signInBaseUrl = signInBaseUrl.isEmpty() ? u"http://127.0.0.1:9"_qs : signInBaseUrl;
        o.oidcClientId = u"wavorly-desktop"_qs;
        o.urlOpener = browser;
        o.audioOutput = u"null"_qs;
        container = std::make_unique<Container>(std::move(o));
        // As the app starts: the bootstrap's work, then the window, which waits for none of it.
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_qs);
        engine->rootContext()->setContextProperty(u"appContainer"_qs, container.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_qs));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(home());
    }
    // A sign-in whose account is the made-up token itself, as the stand-in keys it.
    void signInDirectly(const QString &token)
    {
        account().beginSession(token, QDateTime::currentDateTime().addSecs(3600), std::nullopt, token);
        UserState user;
        user.username = u"alice"_qs;
        account().setUser(user);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig); // later routes win over the demo's own
    }
    void init()
    {
        browser = std::make_shared<Browser>();
        keyring = std::make_shared<InMemorySecureStore>();
        server.clearRequests();
        server.clearScripts();
    }
    void cleanup()
    {
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50); // the last coroutines of the screens end
        container.reset();
        QTest::qWait(20);
    }

    void startUpShowsTheConfiguredTabs()
    {
        start();
        QCOMPARE(window->title(), u"Wavorly"_qs);
        QCOMPARE(text(u"appBarTitle"_qs), u"Wavorly"_qs);
        QCOMPARE(top(), home());
        // The first frame came before the configuration; then its tabs, in its order.
        QTRY_COMPARE(tabLabels(), (QStringList{u"My Stations"_qs, u"Browse"_qs}));
        QVERIFY(shown(u"homeTab_myStations"_qs));
        QVERIFY(!shown(u"homeTab_recordings"_qs));
        QCOMPARE(homeModel()->currentTab(), u"myStations"_qs);
        QTRY_COMPARE(text(u"myStationsSignedOut"_qs), u"Log in to manage your custom stations."_qs);
        QCOMPARE(server.requestsTo("/api/my-stations").size(), 0); // signed out: nothing to ask
        // Signed out, the plus button offers the sign-in before any form; cancelled, nothing opens.
        QVERIFY(click(u"addStationButton"_qs));
        QTRY_VERIFY(shown(u"choice_login"_qs));
        QCOMPARE(text(u"choiceDialogText"_qs), u"Sign in to keep your own stations."_qs);
        QVERIFY(click(u"choice_cancel"_qs));
        QTRY_VERIFY(!shown(u"choice_login"_qs));
        QCOMPARE(top(), home());
        QVERIFY(browser->opened.isEmpty());
        // The signed-out text comes with a Login button.
        QVERIFY(shown(u"signInPromptLogin"_qs));

        tap(shown(u"homeTab_browse"_qs));
        QTRY_COMPARE(homeModel()->currentTab(), u"browse"_qs);
        QVERIFY(!shown(u"addStationButton"_qs));
        QTRY_VERIFY(shown(u"stationTile"_qs)); // the top-voted list painted
        QVERIFY(shown(u"browseTab_topVoted"_qs));
        // The first build made the player the bar shows.
        QVERIFY(shown(u"homeAppBar"_qs));
        QVERIFY(!shown(u"loginRecoveryOverlay"_qs));
        QVERIFY(!appRoot()->updateRequired());
    }

    void defaultNavigationShowsTheRecordingsTabSignedOut()
    {
        server.script("GET", "/api/config", StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})"));
        start();
        QTRY_COMPARE(tabLabels(), (QStringList{u"Browse"_qs, u"My Stations"_qs, u"Recordings"_qs}));
        tap(shown(u"homeTab_recordings"_qs));
        QTRY_COMPARE(text(u"recordingsSignedOut"_qs), u"Please log in to view recordings."_qs);
    }

    // A tab the user went to stays current, with its page and its tab marked, when the set of tabs
    // changes under it (here the recordings flag comes on and puts a tab before it), and across a
    // sign-in and a sign-out.
    void theChosenTabStaysWhenTheTabsChange()
    {
        const auto config = [](bool recordings) {
            return QByteArray(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false,"recordings":)") +
                   (recordings ? "true" : "false") + R"(},"nav":{"homeTabs":["recordings","browse","myStations"]}})";
        };
        const auto onMyStations = [&](const char *when) {
            QTRY_VERIFY2(homeModel()->currentTab() == u"myStations"_qs, when);
            QTRY_VERIFY2(shown(u"homeTab_myStations"_qs) && shown(u"homeTab_myStations"_qs)->property("checked").toBool(), when);
            QTRY_VERIFY2(shown(u"homePage_myStations"_qs), when);
            QVERIFY2(!shown(u"homePage_browse"_qs), when);
        };
        server.script("GET", "/api/config", StandinResponse::json(config(false)));
        start();
        QTRY_COMPARE(tabLabels(), (QStringList{u"Browse"_qs, u"My Stations"_qs}));
        tap(shown(u"homeTab_myStations"_qs));
        onMyStations("chosen");

        server.script("GET", "/api/config", StandinResponse::json(config(true)), -1);
        await(container->remoteConfig().refresh());
        QTRY_COMPARE(tabLabels(), (QStringList{u"Recordings"_qs, u"Browse"_qs, u"My Stations"_qs}));
        onMyStations("after a tab came before it");

        signInDirectly(u"tab-keeper"_qs);
        QTRY_VERIFY(account().isOidcAuthenticated());
        QTest::qWait(50); // the one automatic move would come now
        onMyStations("signed in");
        await(container->quillon().logoutOidc());
        QTRY_VERIFY(!account().isOidcAuthenticated());
        onMyStations("signed out");
    }

    void searchReplacesTheTabsAndQueriesAfterThePause()
    {
        start();
        QTRY_COMPARE(tabLabels().size(), 2);
        QVERIFY(click(u"searchButton"_qs));
        QTRY_VERIFY(shown(u"searchField"_qs));
        QVERIFY(!shown(u"homeTabStrip"_qs));
        QVERIFY(!shown(u"appBarTitle"_qs));
        QCOMPARE(text(u"searchPrompt"_qs), u"Type to search stations"_qs);
        QTRY_VERIFY(shown(u"searchField"_qs)->hasActiveFocus());
        type(u" jazz "_qs);
        QTRY_VERIFY(shown(u"stationTile"_qs));
        QCOMPARE(homeModel()->query(), u"jazz"_qs);
        const auto searches = server.requestsTo("/api/radio/stations/search");
        QCOMPARE(searches.size(), 1); // one query for the whole word
        QCOMPARE(searches.first().queryValue(u"q"_qs), std::optional<QString>(u"jazz"_qs));

        // Nothing matches: the list says so.
        type(u"zzz"_qs);
        QTRY_COMPARE(text(u"emptyText"_qs), u"No stations found"_qs);

        QVERIFY(click(u"searchButton"_qs));
        QTRY_VERIFY(shown(u"homeTabStrip"_qs));
        QCOMPARE(homeModel()->query(), QString());
        QCOMPARE(container->catalogue().searchQuery(), QString());
        QVERIFY(click(u"searchButton"_qs));
        QTRY_VERIFY(shown(u"searchField"_qs));
        QCOMPARE(shown(u"searchField"_qs)->property("text").toString(), QString());
        QCOMPARE(text(u"searchPrompt"_qs), u"Type to search stations"_qs);
    }

    // The keys that go back elsewhere leave the search; the focus lands on the search button.
    void searchClosesFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("alt+left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void searchClosesFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        start();
        waitActive();
        QTRY_COMPARE(tabLabels().size(), 2);
        QVERIFY(tabUntil(window, u"searchButton"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"searchField"_qs));
        QTRY_VERIFY(shown(u"searchField"_qs)->hasActiveFocus());
        type(u"jazz"_qs);
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(shown(u"homeTabStrip"_qs));
        QVERIFY(!shown(u"searchField"_qs));
        QCOMPARE(homeModel()->query(), QString());
        QCOMPARE(focusedName(window), u"searchButton"_qs);
        QCOMPARE(focusMarkProblem(window), QString());
        QCOMPARE(top(), home());
    }

    void drawerSignsInThroughTheProvider()
    {
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        openDrawer();
        QCOMPARE(text(u"drawerTitle"_qs), u"Wavorly"_qs);
        QVERIFY(!shown(u"drawerUsername"_qs));
        QCOMPARE(drawerRows(), (QStringList{u"Radio"_qs, u"Podcasts"_qs, u"Settings"_qs, u"About"_qs, u"Login"_qs}));

        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(!drawer()->property("opened").toBool());
        // The waiting dialog shows while the browser works, then goes by itself.
        QTRY_VERIFY(account().isOidcAuthenticated());
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(!shown(u"appSnackBar"_qs));

        openDrawer();
        QTRY_COMPARE(text(u"drawerUsername"_qs), u"alice"_qs);
        QCOMPARE(drawerRows().last(), u"Logout"_qs);
        // Signed in on the first tab: moved to the user's stations once... which is already first here.
        QCOMPARE(homeModel()->currentTab(), u"myStations"_qs);
        QTRY_VERIFY(server.requestsTo("/api/my-stations").size() >= 1);

        // Sign-out asks first; "Cancel" keeps the user signed in.
        QVERIFY(click(u"drawerEntry_logout"_qs));
        QTRY_VERIFY(shown(u"logoutConfirm"_qs));
        QVERIFY(click(u"logoutCancel"_qs));
        QTRY_VERIFY(!shown(u"logoutConfirm"_qs));
        QVERIFY(account().isOidcAuthenticated());
        QVERIFY(click(u"drawerEntry_logout"_qs));
        QTRY_VERIFY(shown(u"logoutConfirm"_qs));
        QVERIFY(click(u"logoutConfirm"_qs));
        QTRY_VERIFY(!account().isOidcAuthenticated());
        QTRY_VERIFY(!drawer()->property("opened").toBool());
        QVERIFY(account().state().signedOut);
        QCOMPARE(drawerRows().last(), u"Login"_qs);
    }

    // The waiting dialog's Cancel, pressed or as Escape, closes the dialog and nothing else.
    void cancelledDialogStillSignsInWhenTheBrowserFinishes_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel pressed") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelledDialogStillSignsInWhenTheBrowserFinishes()
    {
        QFETCH(bool, escape);
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        waitActive();
        browser->walk = false; // the user has not finished in the browser yet
        openDrawer();
        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(shown(u"signInWaitingText"_qs));
        QCOMPARE(text(u"signInWaitingText"_qs), u"Waiting for authentication..."_qs);
        QTRY_COMPARE(focusedName(window), u"signInCancel"_qs);
        // A screen pushed meanwhile stays when the dialog goes: Escape is the dialog's, not the screen's.
        pushRoute(u"/settings"_qs);
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_qs);
        if (escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            QVERIFY(click(u"signInCancel"_qs));
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QCOMPARE(top()->objectName(), u"settingsScreen"_qs);
        // Cancel closes the dialog only: the sign-in still waits for the browser.
        QVERIFY(container->quillon().loginInProgress());
        QTest::qWait(100);
        QVERIFY(!shown(u"appSnackBar"_qs));

        QVERIFY(browser->real.open(browser->opened.last()));
        QTRY_VERIFY(account().isOidcAuthenticated());
        QVERIFY2(browser->real.error.isEmpty(), qPrintable(browser->real.error));
        QTRY_VERIFY(!container->quillon().loginInProgress());
        QVERIFY(!shown(u"signInWaitingText"_qs));
        QVERIFY(!shown(u"appSnackBar"_qs));
        QCOMPARE(top()->objectName(), u"settingsScreen"_qs);
    }

    // From the keys: Login in the drawer opens the waiting dialog with the focus on its Cancel, marked;
    // Escape closes it and gives the focus back to the drawer's button, on the same screen.
    void theWaitingDialogByKeyboard()
    {
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        waitActive();
        browser->walk = false;
        QVERIFY(tabUntil(window, u"drawerButton"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(focusedName(window), u"drawerEntry_radio"_qs);
        QVERIFY(tabUntil(window, u"drawerEntry_login"_qs, false, 8));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"signInWaitingText"_qs));
        QTRY_COMPARE(focusedName(window), u"signInCancel"_qs);
        QTRY_COMPARE(focusMarkProblem(window), QString());

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QTRY_COMPARE(focusedName(window), u"drawerButton"_qs);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QCOMPARE(top(), home());
        QVERIFY(!drawer()->property("visible").toBool());
        QVERIFY(container->quillon().loginInProgress());
        // The browser finishes, so no sign-in is left waiting at the end.
        QVERIFY(browser->real.open(browser->opened.last()));
        QTRY_VERIFY(!container->quillon().loginInProgress());
    }

    void aNewLoginReplacesTheOneStillWaiting()
    {
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        browser->walk = false; // the user closed that browser page
        openDrawer();
        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(shown(u"signInWaitingText"_qs));
        QVERIFY(click(u"signInCancel"_qs));
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));

        browser->walk = true;
        openDrawer();
        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(account().isOidcAuthenticated());
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QVERIFY(!shown(u"appSnackBar"_qs)); // not "A login is already in progress", and the old one is quiet
        QCOMPARE(browser->opened.size(), 2);
        // A fresh request, with its own state and challenge.
        const QUrlQuery first(browser->opened.first()), second(browser->opened.last());
        for (const QString &key : {u"state"_qs, u"code_challenge"_qs})
            QVERIFY2(first.queryItemValue(key) != second.queryItemValue(key), qPrintable(key));
        QVERIFY(!container->quillon().loginInProgress());
    }

    // The waiting dialog offers the address to open by hand from the start: when no browser could be
    // opened, and when one reported success but showed nothing (it exited at once). It is reached and
    // copied by the keys alone, with the focus marked.
    void theWaitingDialogOffersTheAddress_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("no browser")
            << true
            << u"No web browser could be opened. Open this address in a browser to sign in, then return here."_qs
            << false;
        QTest::newRow("a browser that showed nothing")
            << false << u"Complete sign-in in your browser, then return here."_qs << true;
    }
    void theWaitingDialogOffersTheAddress()
    {
        QFETCH(bool, refuse);
        QFETCH(QString, hint);
        QFETCH(bool, byKeys);
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        waitActive();
        browser->refuse = refuse;
        browser->walk = false;
        openDrawer();
        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(shown(u"signInWaitingText"_qs));
        QTRY_VERIFY(shown(u"signInAddress"_qs));
        QCOMPARE(text(u"signInWaitingHint"_qs), hint);
        QCOMPARE(bool(shown(u"signInAddressNote"_qs)), !refuse);
        const QString address = shown(u"signInAddress"_qs)->property("text").toString();
        QCOMPARE(QUrl(address), browser->opened.first());
        QGuiApplication::clipboard()->clear();
        if (byKeys) {
            QTRY_COMPARE(focusedName(window), u"signInCancel"_qs);
            QVERIFY(tabUntil(window, u"signInCopyAddress"_qs, false, 6));
            QTRY_COMPARE(focusMarkProblem(window), QString());
            QTest::keyClick(window, Qt::Key_Space);
        } else {
            QVERIFY(click(u"signInCopyAddress"_qs));
        }
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), address);
        QTest::qWait(100);
        QVERIFY(!shown(u"appSnackBar"_qs)); // no failure to report

        QVERIFY(browser->real.open(QUrl(address)));
        QTRY_VERIFY(account().isOidcAuthenticated());
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QVERIFY(!shown(u"appSnackBar"_qs));
    }

    // Without a keyring the sign-in holds for this run, and the user is told so in words.
    void aSignInTheKeyringCannotKeepIsForThisRunOnly()
    {
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        keyring = std::make_shared<NoKeyring>();
        start(provider);
        openDrawer();
        QVERIFY(click(u"drawerEntry_login"_qs));
        QTRY_VERIFY(shown(u"appSnackBar"_qs));
        QCOMPARE(text(u"appSnackText"_qs), SignInNotRemembered::kMessage);
        QVERIFY(account().isOidcAuthenticated());
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
    }

    // The home screen from the keyboard alone: the tabs are stops of the Tab order with the header's
    // buttons, each with a visible mark, and Space or Enter switches the tab.
    void homeScreenByKeyboard()
    {
        start();
        waitActive();
        QTRY_COMPARE(tabLabels().size(), 2);
        QStringList reached;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::qWait(10);
            const QString name = focusedName(window);
            QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
            if (reached.contains(name))
                break;
            reached << name;
        }
        for (const QString &name : {u"drawerButton"_qs, u"searchButton"_qs, u"homeTab_myStations"_qs, u"homeTab_browse"_qs,
                                    u"addStationButton"_qs})
            QVERIFY2(reached.contains(name), qPrintable(reached.join(u", "_qs)));
        QVERIFY(tabUntil(window, u"homeTab_browse"_qs));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(homeModel()->currentTab(), u"browse"_qs);
        QVERIFY(tabUntil(window, u"homeTab_myStations"_qs, true));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(homeModel()->currentTab(), u"myStations"_qs);
        QVERIFY(tabUntil(window, u"homeTab_browse"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(homeModel()->currentTab(), u"browse"_qs);
        QTRY_VERIFY(shown(u"stationTile"_qs));
        // Into the browse page: its section tabs, then the stations.
        QVERIFY(tabUntil(window, u"browseTab_topVoted"_qs));
        QCOMPARE(focusMarkProblem(window), QString());
        QVERIFY(tabUntil(window, u"stationTile"_qs));
        QCOMPARE(focusMarkProblem(window), QString());
    }

    // The drawer from the keyboard alone: Enter opens it on its first entry, the arrows and Tab step
    // through the entries with a visible mark, Enter and Space open one, Escape gives the focus back.
    void drawerByKeyboard()
    {
        start();
        waitActive();
        QVERIFY(tabUntil(window, u"drawerButton"_qs));
        QCOMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(drawer()->property("opened").toBool());
        QTRY_COMPARE(focusedName(window), u"drawerEntry_radio"_qs);
        QCOMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedName(window), u"drawerEntry_podcasts"_qs);
        QCOMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(window), u"drawerEntry_settings"_qs);
        QCOMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(window), u"drawerEntry_podcasts"_qs);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedName(window), u"drawerEntry_radio"_qs);
        QVERIFY(tabUntil(window, u"drawerEntry_login"_qs, false, 8));
        QCOMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!drawer()->property("opened").toBool());
        QTRY_COMPARE(focusedName(window), u"drawerButton"_qs);
        QCOMPARE(top(), home());

        // Enter and Space open an entry's screen.
        for (const auto &[key, entry, screen] : {std::tuple{Qt::Key_Return, u"drawerEntry_settings"_qs, u"settingsScreen"_qs},
                                                 std::tuple{Qt::Key_Space, u"drawerEntry_about"_qs, u"aboutScreen"_qs},
                                                 std::tuple{Qt::Key_Enter, u"drawerEntry_podcasts"_qs, u"podcastsScreen"_qs}}) {
            QTRY_COMPARE(focusedName(window), u"drawerButton"_qs);
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY(drawer()->property("opened").toBool());
            QTRY_COMPARE(focusedName(window), u"drawerEntry_radio"_qs);
            QVERIFY(tabUntil(window, entry, false, 8));
            QTest::keyClick(window, key);
            QTRY_COMPARE(top()->objectName(), screen);
            QTRY_VERIFY(!drawer()->property("visible").toBool()); // its way out is over
            QTRY_VERIFY(settled());
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_COMPARE(top(), home());
            QVERIFY(tabUntil(window, u"drawerButton"_qs));
        }
    }

    // A popup opened from the keys and closed with Escape hands the focus back to the control that
    // opened it, with its mark, and Tab goes on from there; a dialog opened from a menu's entry hands it
    // back to the menu's button.
    void popupsGiveTheFocusBack_data()
    {
        QTest::addColumn<QString>("route");        // empty: the home screen
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QStringList>("choices");  // entries pressed with Space on the way, in turn
        QTest::addColumn<QString>("inside");       // shows while the last popup is open
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("drawer") << QString() << u"drawerButton"_qs << QStringList() << u"drawerEntry_radio"_qs << false;
        QTest::newRow("question") << QString() << u"addStationButton"_qs << QStringList() << u"choice_cancel"_qs
                                  << false;
        QTest::newRow("menu") << u"/podcasts"_qs << u"podcastAddMenuButton"_qs << QStringList() << u"addByUrl"_qs
                              << false;
        QTest::newRow("dialog from a menu") << u"/podcasts"_qs << u"podcastAddMenuButton"_qs
                                            << QStringList{u"addByUrl"_qs} << u"addByUrlField"_qs << true;
    }
    void popupsGiveTheFocusBack()
    {
        QFETCH(QString, route);
        QFETCH(QString, opener);
        QFETCH(QStringList, choices);
        QFETCH(QString, inside);
        QFETCH(bool, signedIn);
        start();
        waitActive();
        if (signedIn)
            signInDirectly(u"popup-account"_qs);
        if (!route.isEmpty()) {
            pushRoute(route);
            QTRY_VERIFY(top() != home());
            QTRY_VERIFY(settled());
        }
        const auto inPopup = [&] {
            for (QQuickItem *at = focused(); at; at = at->parentItem())
                if (at->inherits("QQuickPopupItem"))
                    return true;
            return false;
        };
        QVERIFY(tabUntil(window, opener));
        QQuickItem *button = focused();
        QTest::keyClick(window, Qt::Key_Tab);
        const QString next = focusedName(window);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), button);
        QCOMPARE(focusMarkProblem(window), QString());

        QTest::keyClick(window, Qt::Key_Return);
        for (const QString &choice : choices) {
            QTRY_VERIFY(inPopup());
            QVERIFY2(tabUntil(window, choice, false, 8), qPrintable(focusedName(window)));
            QTest::keyClick(window, Qt::Key_Space);
        }
        QTRY_VERIFY(shown(inside));
        QTRY_VERIFY2(inPopup(), qPrintable(focusedName(window)));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(inside));
        QTRY_VERIFY2(focused() == button, qPrintable(focusedName(window)));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(window), next);
    }

    // Without a browser the pages that need one show their address with a Copy button.
    void pagesThatNeedABrowserShowTheirAddress_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::newRow("change password") << u"/settings"_qs << u"changePassword"_qs << u"/ui/console/users/me/password"_qs;
        QTest::newRow("security settings") << u"/settings"_qs << u"securitySettings"_qs << u"/ui/console/users/me?id=security"_qs;
        QTest::newRow("privacy policy") << u"/about"_qs << u"aboutLink_privacy"_qs << QString();
    }
    void pagesThatNeedABrowserShowTheirAddress()
    {
        QFETCH(QString, route);
        QFETCH(QString, button);
        QFETCH(QString, path);
        browser->refuse = true;
        start();
        signInDirectly(u"browserless"_qs);
        pushRoute(route);
        QTRY_VERIFY(settled());
        QTRY_VERIFY(shown(button));
        QVERIFY(click(button));
        QTRY_VERIFY(shown(u"browserAddress"_qs));
        QCOMPARE(shown(u"browserAddress"_qs)->window(), window); // drawn in the window, not left without a parent
        QCOMPARE(browser->opened.size(), 1);
        const QString address = text(u"browserAddress"_qs);
        QCOMPARE(QUrl(address), browser->opened.first());
        if (!path.isEmpty())
            QVERIFY2(address.endsWith(path), qPrintable(address));
        QVERIFY(click(u"browserCopyAddress"_qs));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), address);
        QCOMPARE(text(u"browserCopyAddress"_qs), u"Copied"_qs);
        QVERIFY(click(u"browserAddressClose"_qs));
        QTRY_VERIFY(!shown(u"browserAddress"_qs));
    }

    // Signed out, the places that need an account offer "Login", which starts the sign-in at once;
    // "+" on the user's stations offers it before the form.
    void signedOutScreensOfferLogin()
    {
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        server.script("GET", "/api/config", StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})"));
        start(provider);
        QTRY_COMPARE(tabLabels(), (QStringList{u"Browse"_qs, u"My Stations"_qs, u"Recordings"_qs}));
        tap(shown(u"homeTab_recordings"_qs));
        QTRY_VERIFY(shown(u"recordingsSignedOut"_qs));
        QVERIFY(shown(u"signInPromptLogin"_qs));
        pushRoute(u"/settings"_qs);
        QTRY_VERIFY(shown(u"signedOutNote"_qs));
        QVERIFY(shown(u"signInPromptLogin"_qs));
        popToHome();

        tap(shown(u"homeTab_myStations"_qs));
        QTRY_VERIFY(shown(u"addStationButton"_qs));
        QVERIFY(click(u"addStationButton"_qs));
        QTRY_VERIFY(shown(u"choice_login"_qs));
        QVERIFY(click(u"choice_login"_qs));
        QTRY_VERIFY(account().isOidcAuthenticated());
        QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        QCOMPARE(top(), home());
        QVERIFY(click(u"addStationButton"_qs));
        QTRY_COMPARE(top()->objectName(), u"stationEditScreen"_qs);
        popToHome();
        QTRY_VERIFY(!shown(u"signInPromptLogin"_qs));
    }

    void adminEntryOnlyForConfirmedAdministrators()
    {
        start();
        signInDirectly(u"not-an-admin"_qs);
        QTRY_VERIFY(server.requestsTo("/api/admin/me").size() == 1);
        QTRY_VERIFY(!container->adminAccess().loading());
        QVERIFY(!drawerRows().contains(u"Admin"_qs));

        server.script("GET", "/api/admin/me", StandinResponse::json("{}"), -1);
        signInDirectly(u"an-admin"_qs); // another account asks again
        QTRY_VERIFY(drawerRows().contains(u"Admin"_qs));
        openDrawer();
        QVERIFY(click(u"drawerEntry_admin"_qs));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QVERIFY(!drawer()->property("opened").toBool());

        account().clearOidcTokens(); // signed out: gone without asking
        QTRY_VERIFY(!drawerRows().contains(u"Admin"_qs));
    }

    void namedRoutesAndPlaceLinks()
    {
        start();
        openDrawer();
        QVERIFY(click(u"drawerEntry_radio"_qs)); // the current section: only closes
        QTRY_VERIFY(!drawer()->property("opened").toBool());
        QCOMPARE(top(), home());

        openDrawer();
        QVERIFY(click(u"drawerEntry_settings"_qs));
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_qs);
        popToHome();
        openDrawer();
        QVERIFY(click(u"drawerEntry_about"_qs));
        QTRY_VERIFY(top() != home());
        QVERIFY(top()->objectName() != u"notAvailableScreen"_qs);
        popToHome();

        // Anyone may reach the admin routes; only an administrator gets past their refusal.
        const QList<std::pair<QString, QString>> adminRoutes{{u"/admin/stations"_qs, u"editorialListsScreen"_qs},
                                                             {u"/admin/config"_qs, u"clientConfigScreen"_qs}};
        for (const auto &[route, screen] : adminRoutes) {
            pushRoute(route);
            QTRY_COMPARE(top()->objectName(), screen);
            QVERIFY(shown(u"backButton"_qs));
            QTRY_VERIFY(shown(u"adminRefusal"_qs));
            popToHome();
        }

        pushRoute(u"/recordings"_qs);
        QTRY_COMPARE(top()->objectName(), u"recordingsScreen"_qs);
        QVERIFY(shown(u"backButton"_qs));
        popToHome();

        pushRoute(u"/alarms"_qs);
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_qs);
        QVERIFY(shown(u"backButton"_qs));
        popToHome();

        pushRoute(u"/podcasts"_qs);
        QTRY_COMPARE(top()->objectName(), u"podcastsScreen"_qs);
        QVERIFY(shown(u"backButton"_qs));
        popToHome();

        pushRoute(u"/browse/de"_qs);
        QTRY_COMPARE(top()->objectName(), u"placeScreen"_qs);
        QTRY_VERIFY(shown(u"placeChild_DE-BY"_qs));
        popToHome();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no route named"_qs));
        pushRoute(u"/browse/USA"_qs);
        QCOMPARE(top(), home());
    }

    void themeFollowsTheAccountsThemeMode()
    {
        start();
        AppTheme &theme = container->appTheme();
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const NeuTheme &target = mode == ThemeMode::Dark ? theme.darkTheme() : theme.lightTheme();
            QVERIFY(theme.isAnimating()); // the 200 ms move to the new theme
            QTRY_VERIFY(!theme.isAnimating());
            QTRY_COMPARE(window->color(), target.scaffoldBackground);
            QTRY_COMPARE(shown(u"homeTabStrip"_qs)->property("color").value<QColor>(), target.extension.tabStrip);
        }
        account().setThemeMode(ThemeMode::Light);
        QTRY_VERIFY(!theme.isAnimating());
    }

    void updateRequiredCoversTheWindow()
    {
        server.script("GET", "/api/config",
                      StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false},
                                                "version":{"minimum":"999.0.0"}})"));
        start();
        QVERIFY(!item(u"updateRequiredOverlay"_qs));
        QTRY_VERIFY(appRoot()->updateRequired());
        QTRY_VERIFY(shown(u"updateRequiredOverlay"_qs));
        // Nothing below it takes a press: the drawer button stays shut.
        tap(item(u"drawerButton"_qs));
        QTest::qWait(300);
        QVERIFY(!drawer()->property("opened").toBool());
    }

    // The home screen comes back from the screens above it as it left: the row under its tab strip
    // (the browse sections, the filter of the user's stations) starts below the strip, also when the
    // theme changed while another screen was on top.
    void homeLayoutSurvivesTheScreensAbove_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("switchTheme");
        QTest::newRow("browse, settings") << u"browse"_qs << u"browseTabs"_qs << u"SettingsScreen"_qs << false;
        QTest::newRow("browse, dark under settings") << u"browse"_qs << u"browseTabs"_qs << u"SettingsScreen"_qs << true;
        QTest::newRow("my stations, new station") << u"myStations"_qs << u"myStationsFilter"_qs
                                                  << u"StationEditScreen"_qs << false;
        QTest::newRow("my stations, dark under about") << u"myStations"_qs << u"myStationsFilter"_qs
                                                       << u"AboutScreen"_qs << true;
    }
    void homeLayoutSurvivesTheScreensAbove()
    {
        QFETCH(QString, tab);
        QFETCH(QString, row);
        QFETCH(QString, screen);
        QFETCH(bool, switchTheme);
        start();
        signInDirectly(u"layout-user"_qs);
        RadioStation mine;
        mine.stationUuid = u"mine-1"_qs;
        mine.name = u"Mine FM"_qs;
        mine.url = u"http://127.0.0.1:9/mine"_qs;
        await(container->myStations().add(mine));
        QTRY_COMPARE(tabLabels().size(), 2);
        tap(shown(u"homeTab_"_qs + tab));
        QTRY_COMPARE(homeModel()->currentTab(), tab);
        belowTheTabStrip(row, "before");
        if (QTest::currentTestFailed())
            return;

        AppTheme &theme = container->appTheme();
        for (int round = 0; round < 2; ++round) {
            pushScreen(screen);
            QTRY_VERIFY(top() != home());
            if (switchTheme) {
                account().setThemeMode(round == 0 ? ThemeMode::Dark : ThemeMode::Light);
                QTRY_VERIFY(!theme.isAnimating());
            }
            popToHome();
            QTRY_COMPARE(top(), home());
            belowTheTabStrip(row, round == 0 ? "after the first return" : "after the second return");
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The home header looks and works alike in both themes, also when the theme was switched from the
    // settings screen above it: the height it starts with, tab labels inside the strip that stand out
    // from it, and the menu button opens the drawer where its icon is drawn.
    void homeHeaderInBothThemes_data()
    {
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("switched on the home screen") << false;
        QTest::newRow("switched from settings") << true;
    }
    void homeHeaderInBothThemes()
    {
        QFETCH(bool, fromSettings);
        start();
        QTRY_COMPARE(tabLabels().size(), 2);
        AppTheme &theme = container->appTheme();
        QTest::qWait(50);
        const qreal height = shown(u"homeAppBar"_qs)->height();
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
            const char *name = mode == ThemeMode::Dark ? "dark" : "light";
            if (fromSettings)
                pushRoute(u"/settings"_qs);
            account().setThemeMode(mode);
            QTRY_VERIFY(!theme.isAnimating());
            if (fromSettings)
                popToHome();
            QTRY_COMPARE(top(), home());
            QTest::qWait(50);
            QCOMPARE(shown(u"homeAppBar"_qs)->height(), height);

            QQuickItem *strip = shown(u"homeTabStrip"_qs);
            const QRectF stripRect = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
            for (const QString &id : {u"myStations"_qs, u"browse"_qs}) {
                QQuickItem *tabButton = shown(u"homeTab_"_qs + id);
                QQuickItem *label = tabButton->property("contentItem").value<QQuickItem *>();
                const QRectF at = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
                QVERIFY2(stripRect.contains(at), qPrintable(u"%1: the %2 tab's label lies outside the strip"_qs
                                                                .arg(QString::fromLatin1(name), id)));
                // A selected tab is drawn as paper over the strip.
                const QColor behind = tabButton->property("checked").toBool()
                    ? theme.theme().tabBar.indicatorFill : strip->property("color").value<QColor>();
                const double ratio = contrast(label->property("color").value<QColor>(), behind);
                QVERIFY2(ratio >= 4.5, qPrintable(u"%1: the %2 tab's label has a contrast of %3"_qs
                                                      .arg(QString::fromLatin1(name), id).arg(ratio)));
            }

            // A press on the drawn icon reaches the button.
            QQuickItem *menu = shown(u"drawerButton"_qs);
            QQuickItem *icon = menu->property("contentItem").value<QQuickItem *>();
            QTest::mouseClick(window, Qt::LeftButton, {},
                              icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
            QTRY_VERIFY2(drawer()->property("opened").toBool(), name);
            QVERIFY(QMetaObject::invokeMethod(drawer(), "close"));
            QTRY_VERIFY(!drawer()->property("visible").toBool());
        }
    }

    // Pushed screens go back by their bar's arrow, Escape, Alt+Left and the mouse's back button; on the
    // home screen the same keys and button leave everything as it is.
    void pushedScreensGoBack_data() { addWaysBack(); }
    void pushedScreensGoBack()
    {
        QFETCH(QString, how);
        start();
        waitActive();
        const auto goBack = [&] { wavorly::test::goBack(window, how, findItem(top(), u"backButton"_qs), QPoint(450, 400)); };
        pushRoute(u"/settings"_qs);
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_qs);
        if (how == u"escape") {
            // A dialog open over the screen takes the Escape: it closes, the screen stays.
            QObject *dialog = top()->findChild<QObject *>(u"confirmDeleteDialog"_qs);
            QVERIFY(dialog && QMetaObject::invokeMethod(dialog, "open"));
            QTRY_VERIFY(dialog->property("opened").toBool());
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QTest::qWait(50);
            QCOMPARE(top()->objectName(), u"settingsScreen"_qs);
        }
        pushRoute(u"/about"_qs);
        QTRY_COMPARE(top()->objectName(), u"aboutScreen"_qs);
        goBack();
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_qs);
        goBack();
        QTRY_COMPARE(top(), home());

        QVERIFY(!findItem(home(), u"backButton"_qs));
        if (how != u"arrow")
            goBack();
        QTest::qWait(100);
        QCOMPARE(top(), home());
        QCOMPARE(navigator()->property("depth").toInt(), 1);
        QVERIFY(shown(u"homeTabStrip"_qs));
    }

    // What plays stays in reach on the screens the user opens while it plays: the player bar stands at
    // the bottom of Settings, Scheduled Recordings and Add Station as it does on the catalogue's screens.
    void thePlayerBarStaysWhileSomethingPlays_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("Settings") << u"SettingsScreen"_qs << u"settingsScreen"_qs;
        QTest::newRow("Scheduled Recordings") << u"ScheduledRecordingsScreen"_qs << u"scheduledRecordingsScreen"_qs;
        QTest::newRow("Add Station") << u"StationEditScreen"_qs << u"stationEditScreen"_qs;
    }
    void thePlayerBarStaysWhileSomethingPlays()
    {
        QFETCH(QString, screen);
        QFETCH(QString, objectName);
        IcecastFixture icecast;
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        start();
        signInDirectly(u"bar-token"_qs);
        RadioStation station;
        station.stationUuid = u"bar-1"_qs;
        station.name = u"Loop FM"_qs;
        station.url = icecast.mountUrl(u"/live"_qs).toString();
        container->audioPlayer().playStation(station);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        QVariant pushed;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QString, screen),
                                          Q_ARG(QVariant, QVariant(QVariantMap()))));
        QTRY_COMPARE(top()->objectName(), objectName);
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = findItem(top(), u"playerBar"_qs)) && bar->isVisible() && bar->height() > 0);
        QCOMPARE(findItem(bar, u"playerBarTitle"_qs)->property("text").toString(), u"Loop FM"_qs);
        // At the bottom of the screen, with nothing of the screen under it.
        const QPointF barTop = bar->mapToItem(top(), QPointF(0, 0));
        QCOMPARE(barTop.y() + bar->height(), top()->height());
        container->audioPlayer().stopPlayback();
        QTRY_VERIFY(!bar->isVisible());
    }

    // From a fresh window by keys alone: Tab from the home screen reaches the player bar's title,
    // with its mark, and Enter (or Space) opens the full player, as a tap on the bar does.
    void thePlayerOpensFromTheBarByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void thePlayerOpensFromTheBarByKeys()
    {
        QFETCH(int, key);
        IcecastFixture icecast;
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        start();
        waitActive();
        RadioStation station;
        station.stationUuid = u"keys-1"_qs;
        station.name = u"Loop FM"_qs;
        station.url = icecast.mountUrl(u"/live"_qs).toString();
        container->audioPlayer().playStation(station);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        QTRY_VERIFY(shown(u"playerBarOpen"_qs));
        bool reached = false;
        for (int i = 0; i < 80 && !reached; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            reached = focusIn(u"playerBarOpen"_qs);
        }
        QVERIFY2(reached, "Tab never reaches the player bar's title");
        QQuickItem *open = shown(u"playerBarOpen"_qs);
        QVERIFY(open->property("visualFocus").toBool());
        QQuickItem *ring = open->property("background").value<QQuickItem *>();
        QVERIFY(ring && ring->isVisible());
        QTest::keyClick(window, Qt::Key(key));
        QTRY_COMPARE(top()->objectName(), u"nowPlayingScreen"_qs);
        container->audioPlayer().stopPlayback();
    }

    // From a fresh window by keys alone: the My Stations tab's Add Station, through Description and on
    // to Details and the fields it opens. Every stop shows its focus.
    void addStationByKeysAlone()
    {
        start();
        signInDirectly(u"keys-walk"_qs);
        waitActive();
        // Tab until the named item has the focus, with its mark.
        const auto keyTo = [&](const QString &name) {
            for (int i = 0; i < 60 && !focusIn(name); ++i)
                QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *at = nullptr;
            for (QQuickItem *i = focused(); i && !at; i = i->parentItem())
                if (i->objectName() == name)
                    at = i;
            return at && at->property("visualFocus").toBool();
        };
        tap(shown(u"homeTab_myStations"_qs));
        QTRY_VERIFY(shown(u"addStationButton"_qs));
        QVERIFY2(keyTo(u"addStationButton"_qs), "Add Station");
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(top()->objectName(), u"stationEditScreen"_qs);
        QVERIFY2(tabTo(u"area_description"_qs), "the description");
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusIn(u"detailsToggle"_qs) && shown(u"detailsToggle"_qs)->property("visualFocus").toBool(),
                 "Tab from the description reaches Details");
        QCOMPARE(shown(u"area_description"_qs)->property("text").toString(), QString()); // no tab typed
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"detailsSection"_qs));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusIn(u"field_country"_qs), "Tab goes on into the details");
        QTest::keyClick(window, Qt::Key_Backtab);
        QTest::keyClick(window, Qt::Key_Backtab);
        QVERIFY2(focusIn(u"area_description"_qs), "Shift+Tab comes back to the description");
    }

    // Tab walks the home screen's controls in order down to the station list, and the arrows its rows;
    // Enter on a focused row opens the station as a click does.
    void tabReachesTheStationList()
    {
        start();
        waitActive();
        QTRY_COMPARE(tabLabels().size(), 2);
        tap(shown(u"homeTab_browse"_qs));
        QTRY_COMPARE(homeModel()->currentTab(), u"browse"_qs);
        QTRY_VERIFY(shown(u"stationTile"_qs));

        // From the first control of the window, as after a click on the menu button.
        shown(u"drawerButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QStringList order{u"drawerButton"_qs};
        for (int i = 0; i < 30 && focused()->objectName() != u"stationTile"_qs; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (focused() && (order.isEmpty() || order.last() != focused()->objectName()))
                order.append(focused()->objectName());
        }
        QVERIFY2(focused()->objectName() == u"stationTile"_qs, qPrintable(order.join(u", "_qs)));
        const QStringList landmarks{u"drawerButton"_qs, u"searchButton"_qs, u"homeTab_browse"_qs,
                                    u"browseTab_topVoted"_qs, u"stationTile"_qs};
        qsizetype last = -1;
        for (const QString &name : landmarks) {
            const qsizetype at = order.indexOf(name);
            QVERIFY2(at > last, qPrintable(name + u" out of order: "_qs + order.join(u", "_qs)));
            last = at;
        }
        // The arrows go on through the rows, the list's one Tab stop, not back to the top after the first.
        QQuickItem *row = focused();
        QStringList rest;
        QSet<QQuickItem *> rows{row};
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(window, Qt::Key_Down);
            rest.append(focused()->objectName());
            if (focused()->objectName() == u"stationTile"_qs)
                rows.insert(focused());
        }
        QVERIFY2(rows.size() >= 3, qPrintable(rest.join(u", "_qs)));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(focused(), row);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
    }

    // In the feedback form Tab leaves the message for the next field without typing a tab, and Enter on
    // the focused send button sends.
    void feedbackFormByKeyboard()
    {
        start();
        waitActive();
        pushScreen(u"FeedbackScreen"_qs);
        QTRY_COMPARE(top()->objectName(), u"feedbackScreen"_qs);
        QVERIFY(tabTo(u"feedbackMessage"_qs));
        for (const QChar c : u"Works well"_qs)
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(focusIn(u"feedbackContact"_qs));
        QCOMPARE(shown(u"feedbackMessage"_qs)->property("text").toString(), u"Works well"_qs);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(focusIn(u"feedbackMessage"_qs));
        QCOMPARE(shown(u"feedbackMessage"_qs)->property("text").toString(), u"Works well"_qs);

        QVERIFY(tabTo(u"feedbackSend"_qs));
        server.clearRequests();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(server.requestsTo("/api/feedback").size(), 1);
        QTRY_VERIFY(top() != nullptr && top()->objectName() != u"feedbackScreen"_qs);
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        server.script("GET", "/api/config", StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})"));
        start();
        window->resize(1000, 720);
        AppTheme &theme = container->appTheme();
        const auto save = [&](const QString &name) {
            QTRY_VERIFY(!theme.isAnimating());
            QVERIFY(saveScreenshot(window, out, name, 400));
        };
        QTRY_COMPARE(tabLabels().size(), 3);
        QTRY_VERIFY(shown(u"stationTile"_qs));
        account().setThemeMode(ThemeMode::Light);
        save(u"home-light.png"_qs);
        QVERIFY(near(window->grabWindow().pixelColor(5, 5), theme.lightTheme().appBar.background));
        account().setThemeMode(ThemeMode::Dark);
        save(u"home-dark.png"_qs);
        account().setThemeMode(ThemeMode::Light);
        signInDirectly(u"screenshot-user"_qs);
        openDrawer();
        QTRY_VERIFY(shown(u"drawerUsername"_qs));
        save(u"drawer.png"_qs);
        QVERIFY(QMetaObject::invokeMethod(drawer(), "close"));
        QTRY_VERIFY(!drawer()->property("visible").toBool());

        // Every screen the user reaches from home, in both themes, with a station playing.
        IcecastFixture icecast;
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        RadioStation mine;
        mine.stationUuid = u"screenshot-1"_qs;
        mine.name = u"Loop FM"_qs;
        mine.country = u"Austria"_qs;
        mine.url = icecast.mountUrl(u"/live"_qs).toString();
        await(container->myStations().add(mine));
        container->audioPlayer().playStation(mine);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            account().setThemeMode(mode);
            for (const QString &tab : {u"myStations"_qs, u"browse"_qs}) {
                tap(shown(u"homeTab_"_qs + tab));
                QTRY_COMPARE(homeModel()->currentTab(), tab);
                QTRY_VERIFY(shown(u"stationTile"_qs));
                save(u"screen-home-"_qs + tab + suffix);
            }
            openDrawer();
            save(u"screen-drawer"_qs + suffix);
            QVERIFY(QMetaObject::invokeMethod(drawer(), "close"));
            QTRY_VERIFY(!drawer()->property("visible").toBool());
            for (const QString &screen : {u"SettingsScreen"_qs, u"AboutScreen"_qs, u"FeedbackScreen"_qs,
                                          u"NowPlayingScreen"_qs}) {
                pushScreen(screen);
                QTRY_VERIFY(top() != home());
                save(u"screen-"_qs + screen + suffix);
                popToHome();
            }
            tap(shown(u"stationTile"_qs));
            QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
            save(u"screen-StationDetailScreen"_qs + suffix);
            if (mode == ThemeMode::Light) {
                // The bar of a pushed screen opens the player as the home screen's does, with the
                // container and the navigator (the episode player's transcript needs both).
                QQuickItem *bar = findItem(top(), u"playerBar"_qs);
                QVERIFY(bar && bar->isVisible());
                tap(bar);
                QTRY_COMPARE(top()->objectName(), u"nowPlayingScreen"_qs);
                QVERIFY(top()->property("container").value<QObject *>());
                QVERIFY(top()->property("navigator").value<QObject *>());
            }
            popToHome();
            QTRY_COMPARE(top(), home());
            save(u"screen-home-back"_qs + suffix);
        }
        container->audioPlayer().stopPlayback();
        account().setThemeMode(ThemeMode::Light);
    }

    // What the keyboard shows, at the narrowest and a wide window in both themes: the mark on a tab,
    // the drawer's entries, the search, and the signed-out screens with their Login.
    void keyboardScreenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        server.script("GET", "/api/config", StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})"));
        browser->refuse = true;
        start();
        waitActive();
        AppTheme &theme = container->appTheme();
        QTRY_COMPARE(tabLabels().size(), 3);
        for (const int width : {480, 1920}) {
            window->resize(width, width == 480 ? 800 : 1080);
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                account().setThemeMode(mode);
                QTRY_VERIFY(!theme.isAnimating());
                const QString suffix = u"-%1-%2.png"_qs.arg(width).arg(mode == ThemeMode::Dark ? u"dark"_qs : u"light"_qs);
                const auto save = [&](const QString &name) { QVERIFY(saveScreenshot(window, out, u"keys-"_qs + name + suffix, 300)); };
                popToHome();
                QVERIFY(tabUntil(window, u"homeTab_browse"_qs));
                QTest::keyClick(window, Qt::Key_Space);
                QTRY_VERIFY(shown(u"stationTile"_qs));
                save(u"home-tab"_qs);
                QVERIFY(tabUntil(window, u"stationTile"_qs));
                save(u"home-row"_qs);
                QVERIFY(tabUntil(window, u"drawerButton"_qs, true));
                QTest::keyClick(window, Qt::Key_Return);
                QTRY_VERIFY(drawer()->property("opened").toBool());
                QTest::keyClick(window, Qt::Key_Down);
                save(u"drawer"_qs);
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY(!drawer()->property("visible").toBool());
                QVERIFY(tabUntil(window, u"searchButton"_qs));
                QTest::keyClick(window, Qt::Key_Return);
                QTRY_VERIFY(shown(u"searchField"_qs));
                type(u"jazz"_qs);
                QTRY_VERIFY(shown(u"stationTile"_qs));
                save(u"search"_qs);
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY(shown(u"homeTabStrip"_qs));
                tap(shown(u"homeTab_recordings"_qs));
                QTRY_VERIFY(shown(u"recordingsSignedOut"_qs));
                save(u"recordings-signed-out"_qs);
                tap(shown(u"homeTab_myStations"_qs));
                QTRY_VERIFY(shown(u"addStationButton"_qs));
                QVERIFY(click(u"addStationButton"_qs));
                QTRY_VERIFY(shown(u"choice_login"_qs));
                save(u"sign-in-first"_qs);
                QVERIFY(click(u"choice_cancel"_qs));
                QTRY_VERIFY(!shown(u"choice_login"_qs));
                pushRoute(u"/settings"_qs);
                QTRY_VERIFY(shown(u"signedOutNote"_qs));
                save(u"settings-signed-out"_qs);
                popToHome();
                signInDirectly(u"keys-user"_qs);
                pushRoute(u"/settings"_qs);
                QTRY_VERIFY(shown(u"changePassword"_qs));
                QVERIFY(click(u"changePassword"_qs));
                QTRY_VERIFY(shown(u"browserAddress"_qs));
                save(u"browser-address"_qs);
                QVERIFY(click(u"browserAddressClose"_qs));
                QTRY_VERIFY(!shown(u"browserAddress"_qs));
                popToHome();
                account().clearOidcTokens();
                QTRY_VERIFY(!account().isOidcAuthenticated());
            }
        }
        account().setThemeMode(ThemeMode::Light);
    }

    // The sign-in's waiting dialog opened from the drawer by the keys, its Cancel marked, at the narrowest
    // and the widest width in both themes; and with the address to open by hand.
    void waitingDialogScreenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const QString provider = providerBaseUrl();
        if (provider.isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        start(provider);
        waitActive();
        browser->walk = false;
        const auto themed = [&](bool dark) {
            account().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        for (const bool refuse : {false, true}) {
            browser->refuse = refuse;
            QVERIFY(tabUntil(window, u"drawerButton"_qs));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(focusedName(window), u"drawerEntry_radio"_qs);
            QVERIFY(tabUntil(window, u"drawerEntry_login"_qs, false, 8));
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(focusedName(window), u"signInCancel"_qs);
            QTRY_VERIFY(!drawer()->property("visible").toBool());
            QVERIFY(saveAtWidthsAndThemes(window, out, refuse ? u"keys-sign-in-address"_qs : u"keys-sign-in-waiting"_qs,
                                          themed));
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!shown(u"signInWaitingText"_qs));
        }
        QVERIFY(browser->real.open(browser->opened.last()));
        QTRY_VERIFY(!container->quillon().loginInProgress());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
