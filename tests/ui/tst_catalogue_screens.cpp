// The catalogue screens from the real QML over the stand-in's demo catalogue: browsing a country down
// to a city's station and playing it through the real playback holder (a local Icecast stream), the
// station rows' rules, and the edit screen's validation, discovery and faults.
#include "app/QmlTypes.h"
#include "core/HttpClient.h"
#include "models/NavConfig.h"
#include "models/PlaceRef.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/StationEditForm.h"
#include "providers/catalogue/StationRows.h"
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"
#include "theme/AppTheme.h"

#include "IcecastFixture.h"
#include "PlaybackHarness.h"
#include "QuickItems.h"
#include "SampleValues.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinCatalogue.h"
#include "StandinRelay.h"
#include "StandinServer.h"
#include "StationStores.h"
#include "TestAwait.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

// Drives the QML screens in a real window against a local HTTP server and a local Icecast stream,
// and checks both what they show and which requests they send. Servers live for the whole run,
// while each test gets new providers, a new engine and a new screen stack, which reach the same
// server. Tests push a screen onto the stack, find items by object name below the current screen,
// act on them and wait for the result, because answers arrive through the event loop. A test bends
// the server by scripting answers before the screen asks for them, and signs out by emptying the
// shared token. Tear-down runs from the screens back to the providers they point at.
Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
// A place level of `n` regions "<name> <i>" (codes QQ-<i>) with `other` stations beside them.
QByteArray placeLevel(const QString &name, int n, qint64 other)
{
    // Children carry 10 stations each, so the level's own count has to be n * 10 + other:
    // placeLevel("Qf", 40, 4) gives children "Qf 0" to "Qf 39" with codes QQ-0 to QQ-39 and a
    // count of 404. Tests find the child rows by these codes.
    QJsonArray children;
    for (int i = 0; i < n; ++i)
        children.append(QJsonObject{{u"name"_qs, QStringLiteral("%1 %2").arg(name).arg(i)},
                                    {u"code"_qs, QStringLiteral("QQ-%1").arg(i)},
                                    {u"stationcount"_qs, 10}});
    // The 4 of that example appear twice, inside the total and alone as "other"; the two have to
    // agree for the level to be consistent.
    return QJsonDocument(QJsonObject{{u"name"_qs, name}, {u"stationcount"_qs, n * 10 + other},
                                     {u"children"_qs, children}, {u"other"_qs, other}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

// Receives the URLs the screens hand to the browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can check both how many URLs were opened and which one.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls the handler by its name, given as the string "open", with the URL as
    // its argument. It therefore has to stay a slot with this name and this parameter.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each test
// function and around each row of its _data table. The smart pointers below are refilled by every
// init(), so nothing read from them may be carried from one test to the next.
class TestCatalogueScreens : public QObject
{
    Q_OBJECT

    IcecastFixture icecast;
    // One server serves the whole run. What a test scripts or what requests it causes would reach
    // the next test, hence the clearing in init().
    StandinServer server;
    // The signed-in user's token, or empty when signed out. The providers get a function that
    // reads this member at each call, so a test can sign out or change user in the middle without
    // rebuilding them.
    std::optional<QString> token;
    // From here down the order is that of dependence: later members hold plain pointers to earlier
    // ones. cleanup() releases them in the reverse order, and a new member has to take its place
    // in both.
    std::unique_ptr<Harness> harness;
    std::unique_ptr<CatalogueProviders> catalogue;
    std::unique_ptr<MyStationsNotifier> myStations;
    std::unique_ptr<StationEditing> editing;
    // The map through which the screens reach the providers by name. It holds pointers and owns
    // none of them.
    std::unique_ptr<QQmlPropertyMap> container;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    // Owned here and not by the window, whose content item is only its visual parent.
    std::unique_ptr<QQuickItem> stack;

    // Read afresh at each call, since a push or a pop changes the current screen. A pointer
    // fetched before a push still belongs to the screen below.
    QQuickItem *top() { return stack->property("currentItem").value<QQuickItem *>(); }
    // Searches below the current screen only. Popups are drawn in the window's overlay, outside
    // that tree, so rows of an open picker have to be looked up from the window's content item
    // instead.
    QQuickItem *item(const QString &name) { return findItem(top(), name); }
    void push(const QString &screen, const QVariantMap &properties)
    {
        // The stack's push is a QML function, so its arguments travel as variants; the map is
        // wrapped in a QVariant to match the parameter type exactly. A failing check leaves this
        // helper only: the test is marked as failed, but its function goes on after the call.
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "push", Q_ARG(QString, screen), Q_ARG(QVariant, QVariant(properties))));
        QVERIFY(top());
    }
    static void click(QQuickItem *item)
    {
        // Turns a failed lookup into a test failure here instead of a null pointer passed on.
        QVERIFY(item);
        // Emits the signal directly, with no pointer event. That reaches rows scrolled out of
        // sight, but it also bypasses hit testing and the enabled and visible states, so tests
        // check those separately where they matter.
        QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
    }
    void type(const QString &field, const QString &text)
    {
        // Covers items named "field_" only. The edit screen's larger inputs may be named "area_"
        // instead, and those are not reached from here.
        QQuickItem *edit = item(QStringLiteral("field_") + field);
        QVERIFY2(edit, qPrintable(field));
        // Replaces the whole text. Setting it from code does not emit textEdited, the signal for
        // changes made by the user, so the signal is sent by hand after the text is in place for
        // handlers to read.
        edit->setProperty("text", text);
        QVERIFY(QMetaObject::invokeMethod(edit, "textEdited"));
    }
    QString text(const QString &name)
    {
        // An absent item yields "<missing name>" instead of an empty string. A comparison then
        // names the item that was not there, and a check that a text is empty cannot pass just
        // because the item does not exist.
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The first visible item of that name whose property holds the value.
    QQuickItem *itemWhere(const QString &name, const char *property, const std::function<bool(const QVariant &)> &test)
    {
        // Several rows share one object name, so the name alone does not pick one. The null result
        // for no match lets callers put the lookup inside QTRY_VERIFY and repeat it until the rows
        // have loaded.
        for (QQuickItem *candidate : findItems(top(), name))
            if (candidate->isVisible() && test(candidate->property(property)))
                return candidate;
        return nullptr;
    }
    QQuickItem *stationRow(QQuickItem *within)
    {
        // The caller chooses the subtree: a city's own branch, a whole screen or a body outside
        // the stack. Hidden tiles are passed over, and null means that no row shows yet, which
        // callers wait on.
        for (QQuickItem *row : findItems(within, QStringLiteral("stationTile")))
            if (row->isVisible())
                return row;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The app's only locale, as start-up sets it: the lists are ordered in its collation.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The types have to be registered before an engine loads QML that imports them, and once
        // is enough for the engines of all tests.
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installRelayRoutes(server);
        // The catalogue's answers are built around the mount's URL, so the Icecast server and its
        // mount are started first. Discovery later offers streams derived from the same URL.
        installCatalogueRoutes(server, {icecast.mountUrl(QStringLiteral("/live")).toString(), 600});
    }

    void init()
    {
        // Static, so it counts on over all tests and data rows. Each gets a token of its own,
        // "catalogue-user-1", "catalogue-user-2" and so on, on a server that lives through all of
        // them.
        static int user = 0;
        token = QStringLiteral("catalogue-user-%1").arg(++user);
        server.clearRequests();
        server.clearScripts();
        // The system clock, because playback runs against a real stream in real time.
        harness = std::make_unique<Harness>(server, Clock::system());
        const QString base = server.baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        // Captures this and not the token's value. A copy taken here would keep the providers
        // signed in after a test empties the member.
        const TokenSource tokenNow = [this] { return token; };
        catalogue = std::make_unique<CatalogueProviders>(catalogueOn(base, plain, tokenNow));
        // Kept in a variable because the notifier and the edit form share its API and its token
        // source: what the form saves and what the list shows go through the same ones.
        const MyStationsDependencies mine = myStationsOn(base, plain, tokenNow);
        myStations = std::make_unique<MyStationsNotifier>(mine);
        StationEditingDependencies edit;
        // A plain pointer, so the notifier has to outlive the editing object; cleanup() releases
        // editing first.
        edit.stations = myStations.get();
        edit.api = mine.api;
        edit.accessToken = mine.accessToken;
        editing = std::make_unique<StationEditing>(edit);

        // The keys are the names the QML looks up. "account" and "adminAccess" are left out here,
        // and the tests that need a signed-in account or an administrator insert them for their
        // own duration.
        container = std::make_unique<QQmlPropertyMap>();
        container->insert(QStringLiteral("catalogue"), QVariant::fromValue(catalogue.get()));
        container->insert(QStringLiteral("myStations"), QVariant::fromValue(myStations.get()));
        container->insert(QStringLiteral("audioPlayer"), QVariant::fromValue(harness->audio.get()));
        container->insert(QStringLiteral("stationEditing"), QVariant::fromValue(editing.get()));

        engine = std::make_unique<QQmlEngine>();
        // The QML modules are compiled into the program as resources below this path. The engine
        // looks there for the imports, and the plugin import at the top links the module in.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window = std::make_unique<QQuickWindow>();
        // The same 480 by 900 as the ScreenStack below, so that scene coordinates of items are
        // window coordinates for the simulated mouse.
        window->resize(480, 900);
        QQmlComponent component(engine.get());
        // Coloured as the app's window colours its routes, so that both themes can be looked at.
        component.setData("import QtQuick\nimport QtQuick.Controls.Material\nimport Wavorly\nimport Wavorly.Core\n"
                          "ScreenStack { width: 480; height: 900\n"
                          "  Material.theme: Neu.dark ? Material.Dark : Material.Light\n"
                          "  Material.accent: Neu.colors.tokens.accent; Material.primary: Neu.colors.tokens.accent\n"
                          "  Material.background: Neu.colors.paper; Material.foreground: Neu.colors.ink }\n",
                          QUrl(QStringLiteral("qrc:/catalogue-test.qml")));
        // A wrong import or a syntax error in the inline QML shows here, with the engine's own
        // message.
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The container is set while the object is being created, before its bindings are first
        // evaluated. Set afterwards, the first evaluation would find no container.
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("container"), QVariant::fromValue<QObject *>(container.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        // The caller owns an object created this way, so it goes into the smart pointer. The
        // parent set next is the visual one and does not take ownership.
        stack.reset(qobject_cast<QQuickItem *>(object));
        stack->setParentItem(window->contentItem());
        window->show();
    }

    void cleanup()
    {
        // Playback is stopped while the screens and the event loop can still follow it, and before
        // anything it uses goes.
        if (harness)
            harness->audio->stopPlayback();
        // The screens go first, then their window, then the engine that runs their bindings. Only
        // afterwards are the map and the providers released, because QML holds plain pointers to
        // them and a binding evaluated later would read a deleted object.
        stack.reset();
        window.reset();
        engine.reset();
        flushSceneGraph();
        container.reset();
        // Before the notifier, whose plain pointer it holds.
        editing.reset();
        myStations.reset();
        catalogue.reset();
        harness.reset();
    }

    // Follows one path from start to end: country tab, Germany, Bayern, München, a station, its
    // detail screen, then Play and Stop. Each step waits for the previous one's data, so a failure
    // points at the first broken link.
    void browseToACityAndPlayAStation()
    {
        push(QStringLiteral("BrowseScreen"), {});
        // A real tap: a tab is chosen by the press, not by the clicked signal.
        QQuickItem *tab = item(QStringLiteral("browseTab_countries"));
        QVERIFY(tab);
        // Clicks the tab's centre, mapped from its own coordinates to the scene's.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        QQuickItem *germany = nullptr;
        // The assignment sits inside the condition on purpose: QTRY_VERIFY evaluates it again and
        // again until the country list has arrived, and leaves the row found in the variable.
        QTRY_VERIFY((germany = itemWhere(QStringLiteral("browseRow"), "item", [](const QVariant &v) {
                         return v.toMap().value(QStringLiteral("label")).toString() == u"Germany";
                     })));
        click(germany);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("placeScreen"));
        QTRY_VERIFY(item(QStringLiteral("placeChild_DE-BY")));
        QCOMPARE(text(QStringLiteral("placeTitle")), QStringLiteral("Germany"));
        QVERIFY(!item(QStringLiteral("placeFilter"))->isVisible()); // three regions: no filter

        // The named child is the whole branch, heading and contents; the part that reacts to a
        // click is the row inside it.
        click(findItem(item(QStringLiteral("placeChild_DE-BY")), QStringLiteral("expandableRow")));
        QQuickItem *city = nullptr;
        // City branches are named by a lower-case key, "münchen", while the station further down
        // carries the written form "München".
        QTRY_VERIFY((city = item(QString::fromUtf8("cityChild_münchen"))));
        click(findItem(city, QStringLiteral("expandableRow")));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = stationRow(city)));
        // Munich, Bayern and Germany are on screen already: the row repeats none of them.
        QVERIFY(!findItem(row, QStringLiteral("stationSubtitle"))->isVisible());

        // Unfolding another region folds the first.
        click(findItem(item(QStringLiteral("placeChild_DE-BE")), QStringLiteral("expandableRow")));
        // The folded branch's items are gone, not just hidden. The pointers in city and row are
        // stale from here on, which is why both are looked up again after Bayern is unfolded once
        // more.
        QTRY_VERIFY(!item(QString::fromUtf8("cityChild_münchen")));
        click(findItem(item(QStringLiteral("placeChild_DE-BY")), QStringLiteral("expandableRow")));
        QTRY_VERIFY((city = item(QString::fromUtf8("cityChild_münchen"))));
        click(findItem(city, QStringLiteral("expandableRow")));
        QTRY_VERIFY((row = stationRow(city)));

        // Copied by value before the click, so the detail screen can be compared with it without
        // touching the row again.
        const RadioStation station = row->property("station").value<RadioStation>();
        QCOMPARE(station.city, QString::fromUtf8("München"));
        click(row);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("stationDetailScreen"));
        QCOMPARE(text(QStringLiteral("detailName")), station.name);
        // Station names come from the catalogue, so markup in them has to appear as typed
        // characters and not be interpreted.
        QCOMPARE(item(QStringLiteral("detailName"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text(QStringLiteral("detailPlace")), QString::fromUtf8("München, Bayern, Germany"));
        QCOMPARE(text(QStringLiteral("detailTechnical")), StationRowState::technicalLineOf(station));
        QVERIFY(!item(QStringLiteral("editStation"))->isVisible()); // a catalogue station

        click(item(QStringLiteral("detailPlay")));
        // Checked without waiting: the player takes the station during the click itself. Only the
        // sound needs time.
        QVERIFY(harness->state().station);
        QCOMPARE(harness->state().station->stationUuid, station.stationUuid);
        // Needs a longer limit than the usual wait, because the player has to connect to the
        // stream and decode it first.
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_COMPARE(text(QStringLiteral("detailPlay")), QStringLiteral("Stop"));

        click(item(QStringLiteral("detailPlay")));
        QTRY_COMPARE(harness->state().status, PlayStatus::stopped);
        QTRY_COMPARE(text(QStringLiteral("detailPlay")), QStringLiteral("Play"));
    }

    // The filter of a long place list with other stations beside it: hiding those stations swaps the
    // list below the field, and the field goes on taking the keys.
    void thePlaceFilterKeepsTheKeys()
    {
        // 40 regions bring up the filter, which the three regions of Germany in the test above do
        // not. The 4 other stations bring up the "Other places" section whose coming and going
        // this test is about.
        server.script("GET", "/api/radio/places/QF", StandinResponse::json(placeLevel(u"Qf"_qs, 40, 4)));
        server.script("GET", "/api/radio/stations/byplace",
                      StandinResponse::json("[{\"stationuuid\":\"qf-1\",\"name\":\"Qf One\",\"url\":\"http://127.0.0.1:9/qf\"}]"), -1);
        push(QStringLiteral("PlaceScreen"), {{u"place"_qs, QVariant::fromValue(PlaceRef(u"QF"_qs))}});
        QQuickItem *filter = nullptr;
        QTRY_VERIFY((filter = item(u"placeFilter"_qs)) && filter->isVisible());
        // Simulated mouse and key events need a window that is really on screen, so exposure is
        // waited for before the first click.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(item(u"sectionHeading"_qs)); // "Other places" shows while the filter is empty
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          filter->mapToScene(QPointF(filter->width() / 2, filter->height() / 2)).toPoint());
        QTRY_VERIFY(window->activeFocusItem());
        // None of the names "Qf 0" to "Qf 39" contains "ba", so the filter leaves no child at all.
        // Keys are sent to the window and not to the field: they arrive only where the focus is.
        for (char key : QByteArray("ba"))
            QTest::keyClick(window.get(), key);
        // Looked up again in case the change of the list replaced the field. The text "ba" then
        // proves that the second key arrived too, after the first had already changed the list.
        filter = item(u"placeFilter"_qs);
        QCOMPARE(filter->property("text").toString(), u"ba"_qs);
        QQuickItem *focused = window->activeFocusItem();
        // The named item may be a wrapper around the actual input, so focus on something inside it
        // counts as well.
        QVERIFY(focused && (focused == filter || filter->isAncestorOf(focused)));
        QTRY_VERIFY(!item(u"placeChild_QQ-0"_qs));
        QVERIFY(!item(u"sectionHeading"_qs));
        // Emptied by the keys too: all children and the other stations again.
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        QCOMPARE(item(u"placeFilter"_qs)->property("text").toString(), QString());
        // The last of the 40 children; its return shows that the list is whole again and not only
        // its beginning.
        QTRY_VERIFY(item(u"placeChild_QQ-39"_qs));
        QTRY_VERIFY(item(u"sectionHeading"_qs));
    }

    // "Show more" pressed from the keys hides while it loads the next page: the page's first row takes
    // the focus, the tree's stop, and the arrows go on from there.
    void showMoreFromTheKeysFocusesTheNextRow()
    {
        // Alpha's 103 stations are more than the 100 of the first scripted page, so a "Show more"
        // row has to appear. 103 and Beta's 1 make the level's 104, which leaves 0 other stations.
        server.script("GET", "/api/radio/places/QM", StandinResponse::json(R"({"name":"Qm","stationcount":104,"other":0,
            "children":[{"name":"Alpha","city":"alpha","stationcount":103},{"name":"Beta","city":"beta","stationcount":1}]})"));
        // Ids run on across pages: page(0, 100) holds qm-0 to qm-99 and page(100, 3) holds qm-100
        // to qm-102. An id therefore tells which page a focused row came from.
        const auto page = [](int first, int count) {
            QJsonArray out;
            for (int i = first; i < first + count; ++i)
                out.append(QJsonObject{{u"stationuuid"_qs, u"qm-%1"_qs.arg(i)}, {u"name"_qs, u"Qm %1"_qs.arg(i)},
                                       {u"url"_qs, u"http://127.0.0.1:9/qm"_qs}});
            return QJsonDocument(out).toJson(QJsonDocument::Compact);
        };
        // Two scripts for one path are answered in the order they were added: the first request
        // gets the 100 rows, the request of "Show more" gets the last 3.
        server.script("GET", "/api/radio/stations/byplace", StandinResponse::json(page(0, 100)));
        server.script("GET", "/api/radio/stations/byplace", StandinResponse::json(page(100, 3)));
        // Keyboard focus goes to an active window only, so being exposed is not enough here.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        push(QStringLiteral("PlaceScreen"), {{u"place"_qs, QVariant::fromValue(PlaceRef(u"QM"_qs))}});
        QTRY_VERIFY(item(u"placeChild_alpha"_qs));
        // The reason matters: focus given as by the Tab key counts as keyboard focus, which the
        // check of visualFocus further down relies on.
        findItem(item(u"placeChild_alpha"_qs), u"expandableRow"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(item(u"showMore"_qs) && item(u"showMore"_qs)->isVisible());
        // The last row is Beta's; "Show more" comes just before it.
        QTest::keyClick(window.get(), Qt::Key_End);
        QTest::keyClick(window.get(), Qt::Key_Up);
        QCOMPARE(window->activeFocusItem(), item(u"showMore"_qs));
        // Gives the focused row's station id, or an empty string while the focus is nowhere or on
        // something other than a station. The comparison can thus be retried during loading
        // without reading a null item.
        const auto focusedStation = [&] {
            QQuickItem *at = window->activeFocusItem();
            return at && at->objectName() == u"stationTile"_qs ? at->property("station").value<RadioStation>().stationUuid
                                                             : QString();
        };
        QTest::keyClick(window.get(), Qt::Key_Return);
        // qm-100 is the first row of the second page. If the focus were lost with the hidden
        // button, or fell back to the top, another id or an empty one would show.
        QTRY_COMPARE(focusedStation(), u"qm-100"_qs);
        // The focus mark has to survive the jump, otherwise a keyboard user would not see where
        // the focus went.
        QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
        QTest::keyClick(window.get(), Qt::Key_Down);
        QCOMPARE(focusedStation(), u"qm-101"_qs);
    }

    // A country whose code is no country's code cannot be fetched: its screen says so.
    void aCountryWithABadCodeShowsAnError_data()
    {
        // One code with the wrong length and one with the right length but the wrong characters,
        // so neither check can stand in for the other.
        QTest::addColumn<QString>("code");
        QTest::newRow("three letters") << u"XYZ"_qs;
        QTest::newRow("digits") << u"12"_qs;
    }
    void aCountryWithABadCodeShowsAnError()
    {
        QFETCH(QString, code);
        const QJsonArray countries{QJsonObject{{u"name"_qs, u"Nowhere"_qs}, {u"countrycode"_qs, code}, {u"stationcount"_qs, 3}}};
        // Replaces the country list by one whose single country carries the bad code, so the code
        // reaches the place screen the way a real one would, through a row.
        server.script("GET", "/api/radio/countries", StandinResponse::json(QJsonDocument(countries).toJson()));
        push(QStringLiteral("BrowseScreen"), {});
        QQuickItem *tab = item(QStringLiteral("browseTab_countries"));
        QVERIFY(tab);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        QQuickItem *row = nullptr;
        // Takes whichever row is visible, as the scripted list has just one.
        QTRY_VERIFY((row = itemWhere(QStringLiteral("browseRow"), "item", [](const QVariant &) { return true; })));
        click(row);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("placeScreen"));
        QTRY_VERIFY(item(u"placeError"_qs)->isVisible());
        QCOMPARE(text(u"placeError"_qs), QStringLiteral("Error: Not a country code: \u201C%1\u201D").arg(code));
        QVERIFY(!item(u"placeLoading"_qs)->isVisible());
        QCOMPARE(text(u"placeTitle"_qs), u"Nowhere"_qs);
        // The code is turned down before anything is sent. The title checked above still comes
        // from the row, so the user sees which country failed.
        QVERIFY(server.requestsTo("/api/radio/places/" + code.toUtf8()).isEmpty());
    }

    // The browse tabs follow the navigation configuration: the same sections keep the tab the user is
    // on, other sections start again on the first tab.
    void theBrowseTabsStartAgainOnNewSections()
    {
        push(QStringLiteral("BrowseScreen"), {{u"sections"_qs, browseSections({u"topVoted"_qs, u"countries"_qs, u"tags"_qs})}});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Sends a real press at the tab's centre, as tabs are chosen by the press. The tab has to
        // lie inside the window for this to work.
        const auto tapTab = [&](const QString &id) {
            QQuickItem *tab = item(u"browseTab_"_qs + id);
            QVERIFY(tab);
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                              tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        };
        tapTab(u"tags"_qs);
        QQuickItem *tabs = item(u"browseTabs"_qs);
        // Counted from 0 in the order handed in: topVoted 0, countries 1, tags 2.
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), 2);
        // Both conditions are needed: a section may exist as an item without its list being built,
        // and a built one may belong to a tab that is not in front.
        const auto shown = [&](const QString &id) {
            QQuickItem *section = item(u"browseSection_"_qs + id);
            return section && section->property("active").toBool() && section->isVisible();
        };
        QTRY_VERIFY(shown(u"tags"_qs));

        // The same sections handed in again (any change of the configuration does that).
        top()->setProperty("sections", browseSections({u"topVoted"_qs, u"countries"_qs, u"tags"_qs}));
        // Compared at once and without a retry, since the tab must not move at all. A wait would
        // hide a jump to the first tab and back.
        QCOMPARE(tabs->property("currentIndex").toInt(), 2);
        QVERIFY(shown(u"tags"_qs));
        // One more in front: the first tab, whose list is the one built.
        top()->setProperty("sections", browseSections({u"tag:jazz"_qs, u"topVoted"_qs, u"countries"_qs, u"tags"_qs}));
        QTRY_VERIFY(item(u"browseTab_tag:jazz"_qs));
        // With one section more in front, tags would now be at 3. The index goes to 0 instead of
        // following the old section or staying at 2.
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), 0);
        QTRY_VERIFY(shown(u"tag:jazz"_qs));
        QVERIFY(!item(u"browseSection_tags"_qs)->property("active").toBool());
        // Back on the tags (scrolled out of sight: chosen as the bar chooses), then the same kinds in
        // another order: the first again.
        tabs->setProperty("currentIndex", 3);
        // Index 3 is tags in the new list of four. Waiting for its section makes sure that the
        // next change starts from a tab other than the first.
        QTRY_VERIFY(shown(u"tags"_qs));
        top()->setProperty("sections", browseSections({u"tags"_qs, u"tag:jazz"_qs, u"topVoted"_qs, u"countries"_qs}));
        // The order counts as part of the sections: the same four in another order still start
        // again at 0, which is tags this time.
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), 0);
        QTRY_VERIFY(shown(u"tags"_qs));
        // Tags was in front before the change as well, so its showing proves little alone; that
        // the second section's list is not built shows that the bar and the sections agree.
        QVERIFY(!item(u"browseSection_tag:jazz"_qs)->property("active").toBool());
    }

    // Editing a station: every field keeps its label in sight while it holds the station's value.
    void editFieldsKeepTheirLabels()
    {
        // Every field checked below gets a value, because an empty field could show its label for
        // another reason, as a placeholder does.
        RadioStation s = station(u"own-1"_qs, u"Own FM"_qs, u"http://127.0.0.1:9/own"_qs);
        s.homepage = u"https://own.example.test"_qs;
        s.favicon = u"https://own.example.test/icon.png"_qs;
        s.tags = u"jazz,blues"_qs;
        s.description = u"Our own station."_qs;
        s.country = u"Austria"_qs;
        s.countryCode = u"AT"_qs;
        s.codec = u"MP3"_qs;
        s.bitrate = 128;
        // A station with a version is treated as one of the user's own; the catalogue's stations
        // have none. Other tests set or reset it for the same effect.
        s.version = u"2"_qs;
        push(QStringLiteral("StationEditScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
        // Some of the fields sit in a section that is folded at first. The loop counts only
        // visible items, so it has to be opened beforehand.
        click(item(u"detailsToggle"_qs));
        const QList<std::pair<QString, QString>> fields{
            {u"homepage"_qs, u"Website"_qs}, {u"name"_qs, u"Name"_qs}, {u"url"_qs, u"Stream URL"_qs},
            {u"favicon"_qs, u"Favicon URL (optional)"_qs}, {u"tags"_qs, u"Tags (optional)"_qs},
            {u"description"_qs, u"Description (optional)"_qs}, {u"country"_qs, u"Country (optional)"_qs},
            {u"countryCode"_qs, u"Country Code (optional)"_qs}, {u"codec"_qs, u"Codec (optional)"_qs},
            {u"bitrate"_qs, u"Bitrate (optional)"_qs}};
        for (const auto &[key, fieldLabel] : fields) {
            const QString label = fieldLabel; // clang 14 cannot capture a structured binding
            // The test function accepts anything, because itemWhere() already asks for visibility.
            // Fields are named "field_" or "area_" followed by the key, and the second form is
            // tried when the first finds nothing.
            QQuickItem *field = itemWhere(u"field_"_qs + key, "visible", [](const QVariant &) { return true; });
            if (!field)
                field = itemWhere(u"area_"_qs + key, "visible", [](const QVariant &) { return true; });
            QVERIFY2(field && !field->property("text").toString().isEmpty(), qPrintable(key));
            QQuickItem *shownLabel = itemWhere(u"label_"_qs + key, "text", [&](const QVariant &v) { return v.toString() == label; });
            QVERIFY2(shownLabel, qPrintable(label));
            // A label can have the right text and still be faded out or squeezed to nothing, so
            // its opacity and height are checked too.
            QVERIFY2(shownLabel->opacity() > 0.5 && shownLabel->height() > 0, qPrintable(label));
        }
    }

    // A failed load of the user's stations offers a retry, which shows the list once the server answers.
    void aFailedLoadOfTheUsersStationsCanBeRetried()
    {
        // The station is saved while the server still answers normally, and the failure is
        // scripted afterwards. That single failure is used up by the first load, so the retry
        // reaches the real list and finds retry-1 in it.
        await(myStations->add(station(u"retry-1"_qs, u"Retry FM"_qs, u"http://127.0.0.1:9/r"_qs)));
        server.script("GET", "/api/my-stations", StandinResponse::json("{\"error\":\"down\"}", 500));
        QQmlPropertyMap account;
        account.insert(u"signedIn"_qs, true);
        container->insert(u"account"_qs, QVariant::fromValue<QObject *>(&account));
        // The body is created alone, outside the screen stack, so item() and text() do not reach
        // it and lookups start from the body itself.
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Wavorly\nMyStationsBody { width: 480; height: 800 }\n",
                          QUrl(u"qrc:/my-stations.qml"_qs));
        std::unique_ptr<QQuickItem> body(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{u"container"_qs, QVariant::fromValue<QObject *>(container.get())}})));
        QVERIFY2(body, qPrintable(component.errorString()));
        body->setParentItem(window->contentItem());
        QQuickItem *error = findItem(body.get(), u"myStationsError"_qs);
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), u"Error: Exception: HTTP 500"_qs);
        QQuickItem *retry = findItem(body.get(), u"myStationsRetry"_qs);
        QVERIFY(retry && retry->isVisible());
        click(retry);
        QQuickItem *row = nullptr;
        // The row's arrival is waited for first; only then is the error expected to be gone.
        QTRY_VERIFY((row = stationRow(body.get())));
        QCOMPARE(row->property("station").value<RadioStation>().stationUuid, u"retry-1"_qs);
        QVERIFY(!error->isVisible());
    }

    void stationRowRules_data()
    {
        // An empty "opened" means that the link must be refused, and then the label is empty too,
        // so no dead link is offered.
        QTest::addColumn<QString>("homepage");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("label");
        QTest::newRow("no scheme") << u"www.example.test/radio"_qs << u"https://www.example.test/radio"_qs
                                   << u"example.test"_qs;
        QTest::newRow("http") << u"http://radio.example.test"_qs << u"http://radio.example.test"_qs
                              << u"radio.example.test"_qs;
        QTest::newRow("ftp") << u"ftp://files.example.test"_qs << QString() << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void stationRowRules()
    {
        QFETCH(QString, homepage);
        QFETCH(QString, opened);
        QFETCH(QString, label);
        RadioStation s = station(u"row-1"_qs, u"<b>Row</b>"_qs, u"http://127.0.0.1:9/x"_qs);
        s.homepage = homepage;
        // The row's rules are tried on the C++ state object alone, without any QML.
        StationRowState row;
        row.setStation(QVariant::fromValue(s));
        QCOMPARE(row.homepageLabel(), label);
        UrlSink sink;
        // Takes the place of the system's browser for all four schemes, including the two that
        // must be refused. If one of those were opened after all, it would land in the sink and be
        // counted, and no program would start.
        QDesktopServices::setUrlHandler(u"https"_qs, &sink, "open");
        QDesktopServices::setUrlHandler(u"http"_qs, &sink, "open");
        QDesktopServices::setUrlHandler(u"ftp"_qs, &sink, "open");
        QDesktopServices::setUrlHandler(u"javascript"_qs, &sink, "open");
        // The return value has to agree with what the sink saw, so both are compared with the
        // expected result.
        QCOMPARE(row.openHomepage(), !opened.isEmpty());
        // Handlers are registered for the whole process while the sink is local to this function,
        // so they are removed before it goes out of scope.
        QDesktopServices::unsetUrlHandler(u"https"_qs);
        QDesktopServices::unsetUrlHandler(u"http"_qs);
        QDesktopServices::unsetUrlHandler(u"ftp"_qs);
        QDesktopServices::unsetUrlHandler(u"javascript"_qs);
        QCOMPARE(sink.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(sink.opened.first(), QUrl(opened));
    }

    void rowsFollowThePlayer()
    {
        // Uses the running mount, unlike stations elsewhere that are only displayed, because this
        // row is really played. Country is the only place given, so the subtitle consists of it
        // alone.
        RadioStation s = station(u"live-1"_qs, u"<i>Live</i>"_qs, icecast.mountUrl(u"/live"_qs).toString());
        s.country = u"Österreich"_qs;
        s.version = u"3"_qs;
        QVariantList context{QVariant::fromValue(s)};
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Wavorly\nStationTile { width: 400 }\n", QUrl(u"qrc:/tile.qml"_qs));
        // Declared after the component and held in a smart pointer, so the tile is destroyed at
        // the end of the test, before cleanup() takes the engine and the player it follows.
        std::unique_ptr<QQuickItem> tile(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{u"station"_qs, QVariant::fromValue(s)}, {u"context"_qs, context},
             {u"container"_qs, QVariant::fromValue<QObject *>(container.get())}})));
        QVERIFY2(tile, qPrintable(component.errorString()));
        tile->setParentItem(window->contentItem());
        QCOMPARE(findItem(tile.get(), u"stationName"_qs)->property("text").toString(), u"<i>Live</i>"_qs);
        QCOMPARE(findItem(tile.get(), u"stationName"_qs)->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(findItem(tile.get(), u"yourStation"_qs)->isVisible());
        QCOMPARE(findItem(tile.get(), u"stationSubtitle"_qs)->property("text").toString(), u"Österreich"_qs);
        QQuickItem *play = findItem(tile.get(), u"stationPlay"_qs);
        QCOMPARE(play->property("iconName").toString(), u"play_arrow"_qs);
        // Starts the real player through the row's own button. The two checks after it do not
        // wait, so the row has to show loading as a direct result of the click.
        click(play);
        // Loading: a spinner and no button, then the stop button.
        QVERIFY(findItem(tile.get(), u"stationLoading"_qs)->isVisible());
        QVERIFY(!play->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        // The button returns only after the player's state has changed and its bindings have
        // followed, hence the retry.
        QTRY_VERIFY(play->isVisible());
        QCOMPARE(play->property("iconName").toString(), u"stop"_qs);
        click(play);
        QTRY_COMPARE(harness->state().status, PlayStatus::stopped);
        QCOMPARE(play->property("iconName").toString(), u"play_arrow"_qs);
    }

    // The station pieces' own marks: which icon and at what size.
    void stationPiecesDrawTheirIcons_data()
    {
        // "where" picks the piece to build or the screen to open, "name" the icon inside it, and
        // the last two columns the expected drawing.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("name"); // the icon's objectName, or "<holder>/<icon>"
        QTest::addColumn<QString>("icon");
        QTest::addColumn<qreal>("size");
        QTest::newRow("the user's own station in a row") << u"tile"_qs << u"yourStation"_qs << u"person"_qs << 14.0;
        QTest::newRow("no favicon: the radio at full size") << u"favicon"_qs << u"faviconFallback"_qs << u"radio"_qs << 40.0;
        QTest::newRow("website link, the small body text") << u"link"_qs << u"homepageIcon"_qs << u"open_in_new"_qs << 14.0;
        QTest::newRow("website link in a style of 18") << u"link18"_qs << u"homepageIcon"_qs << u"open_in_new"_qs << 20.0;
        QTest::newRow("the detail of the user's own station")
            << u"detailOwn"_qs << u"detailYourStationIcon"_qs << u"person"_qs << 14.0;
        // The holder narrows the search to the large favicon in the header, since a lookup by name
        // alone could meet another placeholder on the same screen.
        QTest::newRow("the detail's favicon placeholder") << u"detailOwn"_qs << u"detailFavicon/faviconFallback"_qs << u"radio"_qs << 72.0;
        QTest::newRow("Edit as admin") << u"detailAdmin"_qs << u"editAsAdmin"_qs << u"admin_panel_settings"_qs << 24.0;
        QTest::newRow("all stations of a place") << u"place"_qs << u"allStationsIcon"_qs << u"radio"_qs << 24.0;
    }
    void stationPiecesDrawTheirIcons()
    {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(qreal, size);
        RadioStation s = station(u"icons-1"_qs, u"Bärenfunk Süd"_qs, u"http://127.0.0.1:9/x"_qs);
        s.homepage = u"www.example.test"_qs;
        s.version = u"1"_qs;
        // Inserted for every row of the table and not only for the administrator's. The user's own
        // station therefore has to show its own marks even to an administrator.
        QQmlPropertyMap admin;
        admin.insert(u"isAdmin"_qs, true);
        container->insert(u"adminAccess"_qs, QVariant::fromValue<QObject *>(&admin));
        std::unique_ptr<QQuickItem> piece;
        QQuickItem *within = nullptr;
        if (where == u"detailOwn" || where == u"detailAdmin") {
            // Without a version it counts as a catalogue station, which is the kind that offers
            // "Edit as admin".
            if (where == u"detailAdmin")
                s.version.reset(); // a catalogue station
            push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
            within = top();
        } else if (where == u"place") {
            // The place comes from a route, as a link would give it, and the title is handed in
            // beside it.
            push(QStringLiteral("PlaceScreen"), {{u"place"_qs, catalogue->placeFromRoute(u"/browse/DE"_qs)}, {u"title"_qs, u"Germany"_qs}});
            QTRY_VERIFY(item(u"allStationsRow"_qs));
            within = top();
        } else {
            // Each snippet takes its data from the surrounding root item, so all four can be
            // created with the same two initial properties. The last branch is "link18", which
            // differs from "link" by its font size alone.
            const QByteArray body = where == u"tile"      ? "StationTile { width: 400; station: root.station; container: root.container }"
                                    : where == u"favicon" ? "StationFavicon { size: 40; url: \"\" }"
                                    : where == u"link"    ? "StationHomepageLink { station: root.station }"
                                                          : "StationHomepageLink { station: root.station; textFont.pixelSize: 18 }";
            QQmlComponent component(engine.get());
            component.setData("import QtQuick\nimport Wavorly\nItem { id: root; width: 400; height: 200\n"
                              "  property var station; property var container\n  " + body + " }\n",
                              QUrl(u"qrc:/icons-"_qs + where + u".qml"_qs));
            piece.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                {{u"station"_qs, QVariant::fromValue(s)}, {u"container"_qs, QVariant::fromValue<QObject *>(container.get())}})));
            QVERIFY2(piece, qPrintable(component.errorString()));
            piece->setParentItem(window->contentItem());
            within = piece.get();
        }
        // "detailFavicon/faviconFallback" is split at the slash: the search first moves into
        // detailFavicon and then looks for faviconFallback there. Names without a slash are looked
        // up in the whole piece.
        if (name.contains(u'/')) {
            QTRY_VERIFY(findItem(within, name.section(u'/', 0, 0)));
            within = findItem(within, name.section(u'/', 0, 0));
            name = name.section(u'/', 1);
        }
        QQuickItem *found = nullptr;
        QTRY_VERIFY((found = findItem(within, name)) && found->isVisible());
        QCOMPARE(found->property("iconName").toString(), icon);
        // Buttons give their icon's size as iconSize, plain icons as size. Reading a property that
        // an item lacks gives an invalid variant, and that tells the two apart.
        const bool button = found->property("iconSize").isValid();
        QCOMPARE(found->property(button ? "iconSize" : "size").toReal(), size);
        // The container outlives this function but the admin map does not, so the entry is taken
        // out before the map is destroyed.
        container->clear(u"adminAccess"_qs);
    }

    // A name gets its row's free space: it is cut only when it does not fit.
    void stationNamesFitTheirRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        // Text widths with fractions of a pixel, which once cost the last letters.
        for (const QString &name : {u"Klänge Radio 31"_qs, u"Hörfunk Bärenfunk 163"_qs, u"Welle Süd 356"_qs,
                                    u"Bärenfunk Welle 374"_qs, u"Klänge Bärenfunk 174"_qs})
            QTest::newRow(qPrintable(name)) << name << false;
        QTest::newRow("too long") << u"Bärenfunk Süd Klassik und Jazz aus den Alpen, rund um die Uhr"_qs << true;
    }
    void stationNamesFitTheirRow()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        RadioStation s = station(u"fit-1"_qs, name, u"http://127.0.0.1:9/x"_qs);
        s.version = u"1"_qs; // the icon after the name must stay on the row too
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Wavorly\nStationTile { width: 400 }\n", QUrl(u"qrc:/fit.qml"_qs));
        std::unique_ptr<QQuickItem> tile(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{u"station"_qs, QVariant::fromValue(s)}, {u"container"_qs, QVariant::fromValue<QObject *>(container.get())}})));
        QVERIFY2(tile, qPrintable(component.errorString()));
        tile->setParentItem(window->contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *label = findItem(tile.get(), u"stationName"_qs);
        QQuickItem *own = findItem(tile.get(), u"yourStation"_qs);
        QQuickItem *play = findItem(tile.get(), u"stationPlay"_qs);
        // An item that has not been laid out is still at 0, and positions or truncation read then
        // would mean nothing.
        QTRY_VERIFY(play->x() > 0); // the row has been laid out
        QCOMPARE(label->property("truncated").toBool(), cut);
        // All edges are converted to the tile's coordinates, because the items may have different
        // parents. From left to right the order has to be name, own-station icon, play button,
        // tile edge, with no overlap. A long name must give way and not push the others out.
        const qreal ownLeft = own->mapToItem(tile.get(), QPointF()).x();
        QVERIFY(ownLeft >= label->mapToItem(tile.get(), QPointF(label->width(), 0)).x());
        QVERIFY(ownLeft + own->width() <= play->mapToItem(tile.get(), QPointF()).x());
        QVERIFY(play->mapToItem(tile.get(), QPointF(play->width(), 0)).x() <= tile->width());
    }

    // The header's lines follow one another without gaps or overlaps, the website above Play, also when
    // the window narrows and the name wraps, and again when it widens.
    void detailHeaderLines()
    {
        RadioStation s = station(u"head-1"_qs, u"Bärenfunk Süd"_qs, u"http://127.0.0.1:9/x"_qs);
        s.city = QString::fromUtf8("München");
        s.region = u"Bayern"_qs;
        s.country = u"Germany"_qs;
        s.codec = u"MP3"_qs;
        s.bitrate = 128;
        s.homepage = u"www.example.test"_qs;
        s.tags = u"jazz,news"_qs;
        s.description = u"A demo station of the stand-in."_qs;
        push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(item(u"detailHomepage"_qs));
        // Returns the first thing wrong as a sentence, or an empty string. Comparing it with an
        // empty string in a retry waits for the layout to settle, and a failure prints the reason
        // in place of a bare false.
        const auto fault = [&]() -> QString {
            const auto top = [&](QQuickItem *i) { return i->mapToScene(QPointF()).y(); };
            // Where its text ends: a line given more height than it needs leaves a blank below it.
            const auto bottom = [&](QQuickItem *i) { return i->mapToScene(QPointF(0, i->implicitHeight())).y(); };
            QQuickItem *previous = nullptr;
            for (const char *name : {"detailName", "detailPlace", "detailTechnical", "detailHomepage"}) {
                QQuickItem *line = item(QString::fromLatin1(name));
                if (!line || !line->isVisible() || line->height() <= 0)
                    return QStringLiteral("%1 not shown").arg(QLatin1String(name));
                if (previous) {
                    const qreal gap = top(line) - bottom(previous);
                    // From 0 to 5 pixels counts as following directly. A negative gap means that
                    // two lines overlap; one of 12 would mean that a line above takes up more
                    // height than its text.
                    if (gap < 0 || gap > 5)
                        return QStringLiteral("%1 is %2 below the line above").arg(QLatin1String(name)).arg(gap);
                }
                previous = line;
            }
            QQuickItem *play = item(u"detailPlay"_qs);
            // After the loop, previous is the website line. The larger of its real and its wanted
            // height is used, so neither a box that is too tall nor text running out of its box
            // may reach into Play.
            const qreal linkEnd = previous->mapToScene(QPointF(0, qMax(previous->height(), previous->implicitHeight()))).y();
            if (linkEnd > top(play))
                return QStringLiteral("the website ends at %1, under Play at %2").arg(linkEnd).arg(top(play));
            return {};
        };
        QTRY_COMPARE(fault(), QString());
        const qreal wideNameHeight = item(u"detailName"_qs)->height();
        // Narrows the stack and not the window, which is enough to lay the screen out again. The
        // name's growing height proves that it really wrapped, otherwise the next check would test
        // nothing new.
        stack->setWidth(220);
        QTRY_VERIFY(item(u"detailName"_qs)->height() > wideNameHeight); // it wraps now
        QTRY_COMPARE(fault(), QString());
        stack->setWidth(480);
        // Back at 480 the name has to return to exactly its first height, so no height from the
        // narrow layout may remain.
        QTRY_COMPARE(item(u"detailName"_qs)->height(), wideNameHeight);
        QTRY_COMPARE(fault(), QString());
    }

    // A station the catalogue does not know (one of the user's own) has no similar stations: it says so,
    // never "Error: Exception: HTTP 404"; other failures still show as errors.
    void similarStationsOfAStationTheCatalogueLacks_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown to the catalogue") << 404 << u"No similar stations found"_qs;
        QTest::newRow("a server fault") << 500 << u"Error: Exception: HTTP 500"_qs;
    }
    void similarStationsOfAStationTheCatalogueLacks()
    {
        QFETCH(int, status);
        QFETCH(QString, shown);
        // The 404 is the server's own answer to an id it does not have, so that row tests the real
        // case. Only the other status has to be scripted.
        if (status != 404)
            server.script("GET", "/api/radio/stations/mine-404/similar", StandinResponse::json(R"({"error":"boom"})", status), -1);
        RadioStation s = station(u"mine-404"_qs, u"My Own FM"_qs, u"http://127.0.0.1:9/own"_qs);
        // Gives the station something to be similar by, so the missing result comes from the
        // server's answer and not from a station without tags.
        s.tags = u"jazz"_qs;
        push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
        QTRY_VERIFY(item(u"similarStations"_qs));
        QTRY_COMPARE(findItem(item(u"similarStations"_qs), u"emptyText"_qs)->property("text").toString(), shown);
        QTRY_VERIFY(findItem(item(u"similarStations"_qs), u"emptyText"_qs)->isVisible());
    }

    void editScreenValidatesDiscoversAndSaves()
    {
        // No station among the properties means a new one, which is why the title and the button
        // both say "Add Station".
        push(QStringLiteral("StationEditScreen"), {});
        QCOMPARE(text(u"placeTitle"_qs), u"Add Station"_qs);
        QCOMPARE(text(u"saveButton"_qs), u"Add Station"_qs);
        QVERIFY(!item(u"discoverButton"_qs)->isEnabled());

        // Only discovery opens the stream picker, never a drag up from the window's bottom edge.
        const int x = window->width() / 2, bottom = window->height() - 2;
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(x, bottom));
        for (int y = bottom - 8; y >= bottom - 400; y -= 30)
            QTest::mouseMove(window.get(), QPoint(x, y));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(x, bottom - 400));
        // Gives a picker that did react time to appear; checked at once, the test would pass
        // before it could show.
        QTest::qWait(300);
        // The picker is a popup and not an item of the screen's visual tree, so it is found as a
        // child object.
        QVERIFY(!top()->findChild<QObject *>(u"streamPicker"_qs)->property("visible").toBool());

        // Nothing typed: both required fields say so and nothing is sent.
        click(item(u"saveButton"_qs));
        QCOMPARE(text(u"error_name"_qs), u"Required"_qs);
        QCOMPARE(text(u"error_url"_qs), u"Required"_qs);
        QVERIFY(server.requestsTo("/api/my-stations").isEmpty());

        // Three streams: the picker asks; dismissing it applies no stream, the name is applied anyway.
        type(u"homepage"_qs, u"http://many.example.test"_qs);
        QVERIFY(item(u"discoverButton"_qs)->isEnabled());
        click(item(u"discoverButton"_qs));
        QObject *picker = top()->findChild<QObject *>(u"streamPicker"_qs);
        QVERIFY(picker);
        // "opened" becomes true only once the opening transition is over, unlike "visible", so the
        // picker is fully there for what follows.
        QTRY_VERIFY(picker->property("opened").toBool());
        QCOMPARE(picker->property("rows").toList().size(), 3);
        const QVariantMap second = picker->property("rows").toList().at(1).toMap();
        QCOMPARE(second.value(u"title"_qs).toString(), u"AAC"_qs);
        QCOMPARE(second.value(u"trailing"_qs).toString(), u"64kbps"_qs);
        // The third stream has no bitrate, so nothing is shown for it instead of a zero.
        QCOMPARE(picker->property("rows").toList().at(2).toMap().value(u"trailing"_qs).toString(), QString());
        QCOMPARE(text(u"field_name"_qs), u"MANY Radio"_qs);
        QVERIFY(QMetaObject::invokeMethod(picker, "close"));
        QTRY_VERIFY(!picker->property("opened").toBool());
        QCOMPARE(text(u"field_url"_qs), QString());
        // The button has its normal text again, so the first discovery has ended and the second
        // can be started below.
        QTRY_COMPARE(text(u"discoverButton"_qs), u"Discover"_qs);

        // Choosing the second fills the stream, codec and bitrate; the name the user typed stays.
        type(u"name"_qs, u"My <b>own</b>"_qs);
        click(item(u"discoverButton"_qs));
        QTRY_VERIFY(picker->property("opened").toBool());
        QQuickItem *choice = nullptr;
        // Searched from the window's content item, since the open picker lies in the overlay above
        // the screen. Rows are numbered from 0, so streamRow_1 is the second, the AAC stream at 64
        // kbps.
        QTRY_VERIFY((choice = findItem(window->contentItem(), u"streamRow_1"_qs)));
        click(choice);
        QTRY_VERIFY(!picker->property("opened").toBool());
        const QString stream = icecast.mountUrl(u"/live"_qs).toString();
        QCOMPARE(text(u"field_url"_qs), stream + u"?quality=low"_qs);
        QCOMPARE(text(u"field_codec"_qs), u"AAC"_qs);
        QCOMPARE(text(u"field_bitrate"_qs), u"64"_qs);
        QCOMPARE(text(u"field_name"_qs), u"My <b>own</b>"_qs);

        // Signed out: discovery and save both fail, the screen stays with what was typed.
        token.reset();
        // Forgets the earlier discoveries, so that the check below shows that neither attempt sent
        // anything.
        server.clearRequests();
        click(item(u"discoverButton"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Discovery failed: Exception: Not signed in"_qs);
        click(item(u"saveButton"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Save failed: Sign in to keep your own stations."_qs);
        QCOMPARE(top()->objectName(), u"stationEditScreen"_qs);
        QCOMPARE(text(u"field_name"_qs), u"My <b>own</b>"_qs);
        QVERIFY(server.requests().isEmpty());
        // Being signed out is no fault of a field, so the failed save must not leave a mark on
        // one.
        QVERIFY(text(u"error_name"_qs).isEmpty());

        // Signed in again: the save stores the station and the screen closes.
        token = u"catalogue-user-edit"_qs;
        click(item(u"saveButton"_qs));
        // The list is the notifier's, not the form's: the form saved through the same notifier, so
        // the station is there without another load.
        QTRY_COMPARE(myStations->count(), 1);
        QCOMPARE(myStations->state().stations.first().url, stream + u"?quality=low"_qs);
        QCOMPARE(myStations->state().stations.first().bitrate, 64);
        // A depth of 1 is the stack's root alone, so the edit screen has closed itself after the
        // save.
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
    }

    void discoveryFaults_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("notice");
        // An empty result and a refusal by the server are different notices; only the second is
        // called a failure.
        QTest::newRow("nothing found") << u"http://none.example.test"_qs << u"No streams found"_qs;
        QTest::newRow("refused") << u"not a website"_qs << u"Discovery failed: Exception: HTTP 422"_qs;
    }
    void discoveryFaults()
    {
        QFETCH(QString, website);
        QFETCH(QString, notice);
        push(QStringLiteral("StationEditScreen"), {});
        type(u"homepage"_qs, website);
        click(item(u"discoverButton"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), notice);
        // The button returns to its normal text after a fault too, so the user can try again.
        QTRY_COMPARE(text(u"discoverButton"_qs), u"Discover"_qs);
        QCOMPARE(text(u"field_url"_qs), QString());
    }

    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        // The theme belongs to the engine, so it is fetched from this test's engine; another
        // instance would not recolour these screens.
        auto *theme = engine->singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        RadioStation s = station(u"shot-1"_qs, u"Bärenfunk Süd"_qs, u"http://127.0.0.1:9/x"_qs);
        s.city = QString::fromUtf8("München");
        s.region = u"Bayern"_qs;
        s.country = u"Germany"_qs;
        s.countryCode = u"DE"_qs;
        s.isoCode = u"DE-BY"_qs;
        s.codec = u"MP3"_qs;
        s.bitrate = 128;
        s.homepage = u"www.example.test"_qs;
        s.tags = u"jazz,news,klassik"_qs;
        s.description = u"A demo station of the stand-in."_qs;
        s.favicon = u"http://127.0.0.1:9/icon.png"_qs;
        // Both passes share the engine and the server. Answers that are scripted are therefore
        // scripted again in each pass, and the stack is taken back to its root in between.
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            // Colours fade when the theme changes, and a picture taken halfway would show neither
            // theme.
            QTRY_VERIFY(!theme->isAnimating());
            window->setColor(theme->theme().scaffoldBackground);
            const QString suffix = dark ? u"-dark.png"_qs : u"-light.png"_qs;
            // Adds the theme's suffix, so "catalogue-browse" becomes "catalogue-browse-light.png"
            // in the first pass and "catalogue-browse-dark.png" in the second.
            const auto save = [&](const QString &name) { QVERIFY(saveScreenshot(window.get(), dir, name + suffix)); };
            const auto back = [&] { QVERIFY(QMetaObject::invokeMethod(stack.get(), "popToRoot")); };

            push(QStringLiteral("BrowseScreen"), {});
            QTRY_VERIFY(stationRow(top()));
            save(u"catalogue-browse"_qs);
            push(QStringLiteral("PlaceScreen"), {{u"place"_qs, catalogue->placeFromRoute(u"/browse/DE"_qs)}, {u"title"_qs, u"Germany"_qs}});
            QTRY_VERIFY(item(u"placeChild_DE-BY"_qs));
            click(findItem(item(u"placeChild_DE-BY"_qs), u"expandableRow"_qs));
            QTRY_VERIFY(item(QString::fromUtf8("cityChild_münchen")));
            save(u"catalogue-place"_qs);

            // A long place list, filtered as the user types.
            server.script("GET", "/api/radio/places/QF", StandinResponse::json(placeLevel(u"Qf"_qs, 40, 4)));
            push(QStringLiteral("PlaceScreen"), {{u"place"_qs, QVariant::fromValue(PlaceRef(u"QF"_qs))}, {u"title"_qs, u"Qf"_qs}});
            QQuickItem *filter = nullptr;
            QTRY_VERIFY((filter = item(u"placeFilter"_qs)) && filter->isVisible());
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                              filter->mapToScene(QPointF(filter->width() / 2, filter->height() / 2)).toPoint());
            // Of the names "Qf 0" to "Qf 39", eleven contain "f 3": number 3 and the numbers 30 to
            // 39. "Qf 0" is not among them, so its disappearance shows that the filter has taken
            // hold.
            for (char key : QByteArray("f 3"))
                QTest::keyClick(window.get(), key);
            QTRY_VERIFY(!item(u"placeChild_QQ-0"_qs));
            save(u"catalogue-place-filter"_qs);

            push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
            save(u"catalogue-station"_qs);
            // A copy with a version, so the edit screen gets a station of the user's own while s
            // stays a catalogue station for the later pictures.
            RadioStation own = s;
            own.version = u"1"_qs;
            push(QStringLiteral("StationEditScreen"), {{u"station"_qs, QVariant::fromValue(own)}});
            click(item(u"detailsToggle"_qs));
            save(u"catalogue-edit"_qs);
            back();

            server.script("GET", "/api/my-stations", StandinResponse::json("{}", 500));
            QQmlPropertyMap account;
            account.insert(u"signedIn"_qs, true);
            container->insert(u"account"_qs, QVariant::fromValue<QObject *>(&account));
            QQmlComponent component(engine.get());
            // The alias passes the container given to the page on to the body inside it, so it is
            // there from the start.
            component.setData("import QtQuick\nimport QtQuick.Controls\nimport Wavorly\n"
                              "Page { width: 480; height: 900; property alias container: body.container\n"
                              "  MyStationsBody { id: body; anchors.fill: parent } }\n",
                              QUrl(u"qrc:/my-stations-shot.qml"_qs));
            std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                {{u"container"_qs, QVariant::fromValue<QObject *>(container.get())}})));
            QVERIFY2(page, qPrintable(component.errorString()));
            // Placed over the screen stack, so the page covers it in the picture.
            page->setParentItem(stack.get());
            QTRY_VERIFY(findItem(page.get(), u"myStationsRetry"_qs)->isVisible());
            save(u"catalogue-my-stations-error"_qs);
            // The page reads the account through the container, so it goes before the entry is
            // cleared and before the account itself goes out of scope at the end of the pass.
            page.reset();
            container->clear(u"account"_qs);
        }

        // The lists, a place and the station's marks at the narrowest and the widest width.
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window->setColor(theme->theme().scaffoldBackground);
        };
        const auto tapTab = [&](const QString &id) {
            QQuickItem *tab = item(u"browseTab_"_qs + id);
            QVERIFY(tab);
            QTest::mouseClick(window.get(), Qt::LeftButton, {},
                              tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        };
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "popToRoot"));
        push(QStringLiteral("BrowseScreen"), {});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        tapTab(u"countries"_qs);
        // The row is visible only when the countries have loaded and their tab is in front, so the
        // pictures do not catch an empty list.
        QTRY_VERIFY(itemWhere(u"browseRow"_qs, "item", [](const QVariant &) { return true; }));
        QVERIFY(saveAtWidthsAndThemes(window.get(), dir, u"catalogue-countries"_qs, themed, stack.get()));
        tapTab(u"tags"_qs);
        // Checked before the rows, because the country tab's rows have the same name and could
        // otherwise satisfy the wait that follows.
        QTRY_VERIFY(item(u"browseSection_tags"_qs)->property("active").toBool());
        QTRY_VERIFY(itemWhere(u"browseRow"_qs, "item", [](const QVariant &) { return true; }));
        QVERIFY(saveAtWidthsAndThemes(window.get(), dir, u"catalogue-tags"_qs, themed, stack.get()));
        push(QStringLiteral("PlaceScreen"), {{u"place"_qs, catalogue->placeFromRoute(u"/browse/DE"_qs)}, {u"title"_qs, u"Germany"_qs}});
        QTRY_VERIFY(item(u"placeChild_DE-BY"_qs));
        click(findItem(item(u"placeChild_DE-BY"_qs), u"expandableRow"_qs));
        QTRY_VERIFY(item(QString::fromUtf8("cityChild_münchen")));
        QVERIFY(saveAtWidthsAndThemes(window.get(), dir, u"catalogue-place-widths"_qs, themed, stack.get()));
        QQmlPropertyMap admin;
        admin.insert(u"isAdmin"_qs, true);
        container->insert(u"adminAccess"_qs, QVariant::fromValue<QObject *>(&admin));
        RadioStation own = s;
        own.version = u"1"_qs;
        // Without a favicon the header draws its placeholder, which is one of the marks to be seen
        // in this picture.
        own.favicon.clear();
        push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(own)}});
        QTRY_VERIFY(item(u"detailYourStation"_qs));
        QVERIFY(saveAtWidthsAndThemes(window.get(), dir, u"catalogue-station-own"_qs, themed, stack.get()));
        // The catalogue station again, which brings up "Edit as admin" now that the container
        // holds an administrator.
        push(QStringLiteral("StationDetailScreen"), {{u"station"_qs, QVariant::fromValue(s)}});
        QTRY_VERIFY(item(u"editAsAdmin"_qs) && item(u"editAsAdmin"_qs)->isVisible());
        QVERIFY(saveAtWidthsAndThemes(window.get(), dir, u"catalogue-station-admin"_qs, themed, stack.get()));
        // Closes the screens that read the admin entry before it is removed and the local map
        // behind it is destroyed.
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "popToRoot"));
        container->clear(u"adminAccess"_qs);
    }
};

// Provides main() with the application object and runs the slots of the class. The moc file is
// included after it because a class with Q_OBJECT declared in a source file needs its generated
// code in the same translation unit.
QTEST_MAIN(TestCatalogueScreens)
#include "tst_catalogue_screens.moc"
