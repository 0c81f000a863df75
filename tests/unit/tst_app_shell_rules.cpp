// The rules of the app shell: the home screen's tabs, its one move to the user's stations and the
// search pause; the drawer's entries and taps; the route table; the lifecycle mapping and what the app
// root does on it; the administrator test; the "My Stations" tab; and giving up a sign-in that waits
// for the browser.
#include "app/AppLifecycle.h"
#include "app/AppRoot.h"
#include "app/AppRoutes.h"
#include "app/Container.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "models/PlaceRef.h"
#include "platform/SecureStore.h"
#include "platform/UrlOpener.h"
#include "providers/admin/AdminAccess.h"
#include "providers/shell/AppDrawerModel.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/shell/HomeScreenModel.h"
#include "providers/catalogue/MyStationsBodyModel.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/LoopbackServer.h"
#include "services/AdminApi.h"
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"

#include "StandinCatalogue.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QTcpSocket>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// Models built without setHomeTabs start with these ids in this order, so tests below that pass
// bare indexes mean myStations by 1 and recordings by 2. Reordering the defaults breaks those
// tests as well as the rows that use this list.
const QStringList kDefaultTabs{u"browse"_qs, u"myStations"_qs, u"recordings"_qs};

// A browser that is opened and never comes back.
class SilentBrowser : public UrlOpener
{
public:
    // Returning true tells the caller that a browser did open, so the sign-in goes on to wait for
    // its redirect. The kept URLs let a test count sign-ins and read the redirect address from the
    // query.
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Flattens entries to plain strings so that one QCOMPARE checks presence, order and selection
// together. A selected radio entry followed by about becomes "radio*", "about".
QStringList ids(const QList<AppDrawerModel::Entry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.id + (e.selected ? u"*"_qs : QString()));
    return out;
}

// A catalogue whose lists nobody reads here: only its search query matters.
CatalogueDependencies unusedCatalogue()
{
    // The dependencies are functions, so the catalogue makes its own API object when it wants one.
    // The address is on the loopback interface, so even an unexpected request would stay on this
    // machine.
    CatalogueDependencies deps;
    deps.radioApi = [] { return std::make_shared<RadioApi>(u"http://127.0.0.1:9"_qs, nullptr); };
    deps.accessToken = [] { return std::optional<QString>(); };
    return deps;
}

// Each pass handles what is already queued and returns without waiting. Several passes are made
// because one handled event may queue another. This suits checks that something did not happen;
// work that needs the network or real time is awaited with QTRY_ macros instead.
void turns(int n = 3)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestAppShellRules : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Holds the preferences files of the containers and is deleted together with the test object.
    QTemporaryDir dir;

    std::unique_ptr<Container> makeContainer(std::shared_ptr<Clock> clock, std::shared_ptr<UrlOpener> opener = {})
    {
        // Static, so the number goes on rising across calls: the first container gets prefs-1.ini,
        // the second prefs-2.ini. With one shared name, settings saved by one test would be read
        // by the next.
        static int n = 0;
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs-%1.ini").arg(++n)));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = std::move(clock);
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs; // never reached: the browser never comes back
        o.urlOpener = opener ? opener : std::make_shared<SilentBrowser>();
        // The co_return makes this lambda a coroutine, as the loader type asks. The fixed text
        // keeps tests independent of the version the program is built with.
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.0.0"_qs; };
        o.audioOutput = u"null"_qs;
        return std::make_unique<Container>(std::move(o));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
        installCatalogueRoutes(server, {QString(), 50});
        // The answer depends on the bearer token alone, so a test picks the outcome by picking a
        // token: admin-token is confirmed, slow-admin is confirmed late, broken gets 500, any
        // other token 403, and a request with no token 401.
        server.route("GET", "/api/admin/me", [](const RecordedRequest &r) {
            const QByteArray token = r.header("Authorization").value_or(QByteArray());
            if (token == "Bearer admin-token")
                return StandinResponse::json("{}");
            if (token == "Bearer slow-admin") {
                StandinResponse late = StandinResponse::json("{}");
                // Long enough for a test to sign out while the check is still under way. A test
                // that waits for this answer to have come and gone must wait longer than this.
                late.delay = 300ms;
                return late;
            }
            if (token == "Bearer broken")
                return StandinResponse::json("{}", 500);
            return StandinResponse::json(R"({"error":"forbidden"})", token.isEmpty() ? 401 : 403);
        });
    }
    void init()
    {
        // Without this, request counts would carry over from the row before, and a scripted answer
        // left unused would be given to an unrelated request. The installed routes are left alone
        // because they are set up only once.
        server.clearRequests();
        server.clearScripts();
    }

    // ---- home screen

    void tabListFromTheConfiguration_data()
    {
        // The configured order is kept, recordings is removed when its flag is off, and browse
        // stands in if nothing is left. For {recordings} with the flag off, the removal leaves an
        // empty list, so the result is {browse} and there is still a tab to show.
        QTest::addColumn<QStringList>("homeTabs");
        QTest::addColumn<bool>("recordings");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("default, recordings on") << kDefaultTabs << true << kDefaultTabs;
        QTest::newRow("default, recordings off") << kDefaultTabs << false << QStringList{u"browse"_qs, u"myStations"_qs};
        QTest::newRow("own order") << QStringList{u"myStations"_qs, u"recordings"_qs, u"browse"_qs} << false
                                   << QStringList{u"myStations"_qs, u"browse"_qs};
        QTest::newRow("only recordings, flag off: browse") << QStringList{u"recordings"_qs} << false
                                                           << QStringList{u"browse"_qs};
        QTest::newRow("only recordings, flag on") << QStringList{u"recordings"_qs} << true
                                                  << QStringList{u"recordings"_qs};
        QTest::newRow("nothing at all: browse") << QStringList{} << true << QStringList{u"browse"_qs};
    }
    // Checks the rule twice, as the plain function and through the model's setters, so the two
    // cannot drift apart. Taking shown.first() is fine because each row expects at least one tab.
    void tabListFromTheConfiguration()
    {
        QFETCH(QStringList, homeTabs);
        QFETCH(bool, recordings);
        QFETCH(QStringList, shown);
        QCOMPARE(HomeScreenModel::tabsFor(homeTabs, recordings), shown);
        HomeScreenModel model;
        // The model passes through a middle state here, because its recordings flag starts on. For
        // {recordings} with the flag off it first shows recordings, then falls back to browse when
        // the next call turns the flag off.
        model.setHomeTabs(homeTabs);
        model.setRecordingsEnabled(recordings);
        QCOMPARE(model.tabIds(), shown);
        QCOMPARE(model.currentTab(), shown.first());
    }

    void tabLabels()
    {
        QCOMPARE(HomeScreenModel::labelOf(u"browse"_qs), u"Browse"_qs);
        QCOMPARE(HomeScreenModel::labelOf(u"myStations"_qs), u"My Stations"_qs);
        QCOMPARE(HomeScreenModel::labelOf(u"recordings"_qs), u"Recordings"_qs);
        // An id the function does not know gets the Recordings label and no error. A new tab id
        // would therefore show the wrong text until it is given a label of its own.
        QCOMPARE(HomeScreenModel::labelOf(u"anything"_qs), u"Recordings"_qs);
    }

    void changingTabsKeepsOrClampsTheCurrentIndex()
    {
        HomeScreenModel model;
        model.setRecordingsEnabled(false);
        // With recordings off the list is browse, myStations, so index 1 is the last tab. Turning
        // the flag on appends recordings behind it, which is why the index can stay at 1.
        model.setCurrentIndex(1);
        QCOMPARE(model.currentTab(), u"myStations"_qs);
        // The flag coming on adds a tab and keeps the index.
        QSignalSpy tabs(&model, &HomeScreenModel::tabsChanged);
        model.setRecordingsEnabled(true);
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(model.currentIndex(), 1);
        QCOMPARE(model.currentTab(), u"myStations"_qs);
        // On the last tab, a configuration with fewer tabs makes the new last one current.
        model.setCurrentIndex(2);
        // Recordings moves from index 2 to index 1, which is also the new last place. The next
        // call removes recordings altogether, so there index 1 is clamped to 0, the only tab left.
        model.setHomeTabs({u"browse"_qs, u"recordings"_qs});
        QCOMPARE(model.currentIndex(), 1);
        QCOMPARE(model.currentTab(), u"recordings"_qs);
        model.setHomeTabs({u"myStations"_qs});
        QCOMPARE(model.currentIndex(), 0);
        // Out of range choices are ignored.
        model.setCurrentIndex(3);
        // One tab is left, so 0 is the only valid index. Both 3 and -1 must leave it untouched and
        // must not be clamped, unlike an index that falls outside because the tabs changed.
        model.setCurrentIndex(-1);
        QCOMPARE(model.currentIndex(), 0);
    }

    // A tab the user went to is kept by its id when the tabs change; before any choice, and when the
    // chosen tab goes, the index is kept (clamped) as above.
    void tabsChangingUnderTheCurrentTab_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("chosen"); // "" for none
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("current");
        const QStringList recordingsFirst{u"recordings"_qs, u"browse"_qs, u"myStations"_qs};
        // Recordings is put in front, so myStations goes from index 1 to index 2. Keeping the
        // index instead of the id would land the user on browse.
        QTest::newRow("a tab comes before the chosen one")
            << QStringList{u"browse"_qs, u"myStations"_qs} << u"myStations"_qs << recordingsFirst << u"myStations"_qs;
        QTest::newRow("the order changes") << kDefaultTabs << u"recordings"_qs
                                           << QStringList{u"recordings"_qs, u"myStations"_qs, u"browse"_qs}
                                           << u"recordings"_qs;
        QTest::newRow("a tab before the chosen one goes") << recordingsFirst << u"browse"_qs
                                                          << QStringList{u"browse"_qs, u"myStations"_qs} << u"browse"_qs;
        // Browse sits at index 1 and has no place in the new list. Index 1 is still valid there,
        // so the user ends up on myStations, the tab that took its place.
        QTest::newRow("the chosen tab goes: the same place") << recordingsFirst << u"browse"_qs
                                                             << QStringList{u"recordings"_qs, u"myStations"_qs}
                                                             << u"myStations"_qs;
        // With no choice made, index 0 is kept and not the id browse, so a new configuration can
        // decide which tab the user sees first.
        QTest::newRow("nothing chosen: the new first tab") << kDefaultTabs << QString()
                                                           << QStringList{u"myStations"_qs, u"browse"_qs}
                                                           << u"myStations"_qs;
    }
    void tabsChangingUnderTheCurrentTab()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, chosen);
        QFETCH(QStringList, after);
        QFETCH(QString, current);
        HomeScreenModel model;
        model.setHomeTabs(before);
        // The rows name the chosen tab by id, and it is turned into an index only after the first
        // list is set, since the index depends on that list. Rows with an empty id skip this, so
        // the model records no choice.
        if (!chosen.isEmpty())
            model.setCurrentIndex(int(model.tabIds().indexOf(chosen)));
        // As the tab bar does while it rebuilds its buttons: it passes through other indexes.
        connect(&model, &HomeScreenModel::tabsChanged, &model, [&model] { model.setCurrentIndex(0); });
        QSignalSpy moved(&model, &HomeScreenModel::currentIndexChanged);
        // This call emits tabsChanged, and the handler above sets the index to 0 before the call
        // returns. The model must not take that 0 for the user's choice; if it did, the rows that
        // expect a tab elsewhere would end on the first one.
        model.setHomeTabs(after);
        QCOMPARE(model.tabIds(), after);
        QCOMPARE(model.currentTab(), current);
        QCOMPARE(model.currentIndex(), int(after.indexOf(current)));
        // At least one signal is needed even when the index ends where it began. With nothing
        // chosen it is 0 before and after, yet the tab bar has just rebuilt itself and must be
        // told.
        QVERIFY(moved.size() >= 1); // the rebuilt tab bar hears where it is
    }

    // Signed in at start on the first tab: a choice made before the one automatic move runs stands.
    void aChoiceBeforeTheMoveToMyStationsStands()
    {
        HomeScreenModel model;
        model.setSignedIn(true);
        model.setCurrentIndex(2);
        // Gives the move queued by setSignedIn its chance to run. Without these turns the check
        // below would pass even if the model overrode the user's choice a moment later.
        turns();
        QCOMPARE(model.currentTab(), u"recordings"_qs);
    }

    // The move is put off to the event loop, so the index is still 0 right after setSignedIn and
    // the test has to wait for the change. Once made, the move is remembered and not repeated.
    void signedInUserIsMovedToMyStationsOnce()
    {
        HomeScreenModel model;
        model.setSignedIn(true);
        QCOMPARE(model.currentIndex(), 0); // after the frame, not during the build
        QTRY_COMPARE(model.currentTab(), u"myStations"_qs);
        // Going back to the first tab restores the position from which the move is normally made.
        // Signing out and in again then repeats the trigger, so only the memory of the earlier
        // move keeps the index at 0.
        model.setCurrentIndex(0);
        // Later builds leave the user where they went.
        model.setRecordingsEnabled(false);
        model.setSignedIn(false);
        model.setSignedIn(true);
        turns();
        QCOMPARE(model.currentIndex(), 0);
    }

    void noMoveWhenMyStationsIsFirstOrAbsentOrSignedOut()
    {
        HomeScreenModel first;
        first.setHomeTabs({u"myStations"_qs, u"browse"_qs});
        first.setSignedIn(true);
        turns();
        QCOMPARE(first.currentTab(), u"myStations"_qs);
        // The user is already on myStations, so nothing is moved and the flag stays false. Looking
        // at the tab alone could not tell this case from a move that was made.
        QVERIFY(!first.jumpedToMyStations());

        HomeScreenModel absent;
        absent.setHomeTabs({u"browse"_qs, u"recordings"_qs});
        absent.setSignedIn(true);
        turns();
        QCOMPARE(absent.currentIndex(), 0);

        // Signed out at start, then signing in on the first tab: moved then.
        HomeScreenModel later;
        // Letting the events run while signed out shows that such a start does not use up the one
        // move. It is still there for the sign-in that follows.
        turns();
        QCOMPARE(later.currentIndex(), 0);
        later.setSignedIn(true);
        QTRY_COMPARE(later.currentTab(), u"myStations"_qs);

        // A user who already left the first tab is not moved.
        HomeScreenModel elsewhere;
        // The move is made only from index 0. Signing in while on recordings must not pull the
        // user away from it.
        elsewhere.setCurrentIndex(2);
        elsewhere.setSignedIn(true);
        turns();
        QCOMPARE(elsewhere.currentTab(), u"recordings"_qs);
    }

    void searchQueryFollowsAPauseInTyping_data()
    {
        QTest::addColumn<QStringList>("keystrokes");
        QTest::addColumn<QString>("query");
        QTest::newRow("typed quickly") << QStringList{u"j"_qs, u"ja"_qs, u"jaz"_qs, u"jazz"_qs} << u"jazz"_qs;
        // The query is trimmed at both ends, so " jazz " is searched as "jazz". The next row shows
        // that blanks between words are part of the query and stay.
        QTest::newRow("blanks around") << QStringList{u" "_qs, u" j"_qs, u" jazz"_qs, u" jazz "_qs} << u"jazz"_qs;
        QTest::newRow("inner blanks stay") << QStringList{u"hot"_qs, u"hot jazz"_qs} << u"hot jazz"_qs;
        // Trims to an empty text, which is the query the catalogue starts with. Nothing changes,
        // so no change signal is expected for this row.
        QTest::newRow("only blanks") << QStringList{u"   "_qs} << QString();
    }
    void searchQueryFollowsAPauseInTyping()
    {
        QFETCH(QStringList, keystrokes);
        QFETCH(QString, query);
        // This clock moves only when advance is called, so the pause can be tested to the
        // millisecond and a slow machine cannot upset the result.
        auto clock = std::make_shared<ManualClock>();
        CatalogueProviders catalogue(unusedCatalogue());
        HomeScreenModel model;
        model.setClock(clock);
        model.setCatalogue(&catalogue);
        QSignalSpy changes(&catalogue, &CatalogueProviders::searchQueryChanged);
        model.toggleSearch();
        QVERIFY(model.searching());
        for (const QString &text : keystrokes) {
            // Each keystroke starts the pause again. Typing "jazz" in four steps takes 480 ms in
            // all, far more than one pause, and still sends no query, because no single gap
            // reaches 180 ms.
            model.searchChanged(text);
            clock->advance(120); // quicker than the pause
        }
        QCOMPARE(changes.size(), 0);
        // The last keystroke is already 120 ms old, so this makes 179 ms, one short of the pause.
        // The next advance of 1 completes 180 ms and the query goes out.
        clock->advance(59);
        QCOMPARE(catalogue.searchQuery(), QString());
        clock->advance(1);
        QCOMPARE(catalogue.searchQuery(), query);
        QCOMPARE(model.query(), query);
        QCOMPARE(changes.size(), query.isEmpty() ? 0 : 1);
        // The text field keeps exactly what was typed, blanks included, while the query is
        // trimmed. Writing the trimmed text back would remove a blank the user has just typed
        // between two words.
        QCOMPARE(model.searchText(), keystrokes.last());
    }

    void leavingSearchClearsAtOnce()
    {
        auto clock = std::make_shared<ManualClock>();
        CatalogueProviders catalogue(unusedCatalogue());
        HomeScreenModel model;
        model.setClock(clock);
        model.setCatalogue(&catalogue);
        model.toggleSearch();
        model.searchChanged(u"rock"_qs);
        clock->advance(180);
        QCOMPARE(catalogue.searchQuery(), u"rock"_qs);
        // Within the pause of the next keystroke.
        model.searchChanged(u"rocks"_qs);
        // Leaves 80 ms of the pause for "rocks" still to run when search is closed. Closing has to
        // clear the query at once and also drop that waiting text.
        clock->advance(100);
        model.toggleSearch();
        QVERIFY(!model.searching());
        QCOMPARE(catalogue.searchQuery(), QString());
        QCOMPARE(model.searchText(), QString());
        // Goes well past the 80 ms that were left. If the waiting text had survived, "rocks" would
        // now filter the catalogue with the search field closed.
        clock->advance(500);
        QCOMPARE(catalogue.searchQuery(), QString());
        // The timer itself must be gone. One that merely fired and did nothing would also have
        // passed the check before this one.
        QCOMPARE(clock->activeTimers(), 0);
        // Opened again: an empty query, so the prompt shows.
        model.toggleSearch();
        QCOMPARE(model.query(), QString());
    }

    // The button depends on the id of the current tab and on the search state together, so a
    // change to either one has to update it.
    void addButtonOnlyOnMyStationsAndNeverWhileSearching()
    {
        HomeScreenModel model;
        QVERIFY(!model.showAddButton());
        model.setCurrentIndex(1);
        QVERIFY(model.showAddButton());
        QSignalSpy shown(&model, &HomeScreenModel::showAddButtonChanged);
        model.toggleSearch();
        QVERIFY(!model.showAddButton());
        model.toggleSearch();
        QVERIFY(model.showAddButton());
        // One signal for hiding the button and one for showing it again. A binding that listens to
        // the signal would miss a change if either were left out.
        QCOMPARE(shown.size(), 2);
        // The index stays at 1 but the tab there is now recordings, so the button must go. A test
        // on the index alone would keep it.
        model.setHomeTabs({u"browse"_qs, u"recordings"_qs});
        QVERIFY(!model.showAddButton());
        model.setCurrentIndex(0);
        QVERIFY(!model.showAddButton());
    }

    // ---- drawer

    void drawerEntries_data()
    {
        // Configured entries come first in their own order, less those that are unknown or
        // switched off. After them come alarms, then admin, each if it applies, and last login or
        // logout depending on the sign-in.
        QTest::addColumn<QStringList>("drawer");
        QTest::addColumn<bool>("podcasts");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("rows"); // "*" marks the selected entry
        QTest::addColumn<bool>("alarms");
        const QStringList all{u"radio"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs};
        QTest::newRow("signed out on the home screen")
            << all << true << false << false << u"radio"_qs
            << QStringList{u"radio*"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"login"_qs} << false;
        QTest::newRow("signed in administrator")
            << all << true << true << true << u"radio"_qs
            << QStringList{u"radio*"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"admin"_qs, u"logout"_qs} << false;
        QTest::newRow("podcasts flag off: no row, no gap")
            << all << false << false << true << u"radio"_qs
            << QStringList{u"radio*"_qs, u"settings"_qs, u"about"_qs, u"logout"_qs} << false;
        QTest::newRow("on the podcasts screen")
            << all << true << false << false << u"podcasts"_qs
            << QStringList{u"radio"_qs, u"podcasts*"_qs, u"settings"_qs, u"about"_qs, u"login"_qs} << false;
        QTest::newRow("on an admin screen")
            << all << true << true << true << u"admin"_qs
            << QStringList{u"radio"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"admin*"_qs, u"logout"_qs} << false;
        // Alarms is dropped from the configured list here, with its flag off and nobody signed in.
        // The two ids that remain keep the configured order, about before radio.
        QTest::newRow("configured order, unknown ids dropped")
            << QStringList{u"about"_qs, u"alarms"_qs, u"radio"_qs} << true << false << false << u"radio"_qs
            << QStringList{u"about"_qs, u"radio*"_qs, u"login"_qs} << false;
        QTest::newRow("signed in: this account's alarms")
            << all << true << false << true << u"radio"_qs
            << QStringList{u"radio*"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"alarms"_qs, u"logout"_qs} << true;
        QTest::newRow("alarms before the admin console")
            << all << true << true << true << u"radio"_qs
            << QStringList{u"radio*"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"alarms"_qs, u"admin"_qs,
                           u"logout"_qs} << true;
        // The alarms flag is on, but alarms belong to an account, so without a sign-in the row
        // stays away.
        QTest::newRow("signed out: no alarms")
            << all << true << false << false << u"radio"_qs
            << QStringList{u"radio*"_qs, u"podcasts"_qs, u"settings"_qs, u"about"_qs, u"login"_qs} << true;
    }
    void drawerEntries()
    {
        QFETCH(QStringList, drawer);
        QFETCH(bool, podcasts);
        QFETCH(bool, admin);
        QFETCH(bool, signedIn);
        QFETCH(QString, current);
        QFETCH(QStringList, rows);
        QFETCH(bool, alarms);
        // Podcasts, admin and signedIn are neighbouring bools and alarms comes last, after the
        // current id. Swapping two of the bools still compiles, so keep the order in step with the
        // function's parameters.
        QCOMPARE(ids(AppDrawerModel::entriesFor(drawer, podcasts, admin, signedIn, current, alarms)), rows);
    }

    void drawerTaps_data()
    {
        using A = AppDrawerModel::Action;
        // Tapping the entry of the current screen only closes the drawer. Radio elsewhere goes
        // back to the home screen and does not push a second one on top. The route is filled only
        // for PushRoute and stays empty for the other actions.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("route");
        QTest::newRow("radio at home") << u"radio"_qs << u"radio"_qs << int(A::CloseOnly) << QString();
        QTest::newRow("radio elsewhere") << u"radio"_qs << u"podcasts"_qs << int(A::PopToHome) << QString();
        QTest::newRow("podcasts") << u"podcasts"_qs << u"radio"_qs << int(A::PushRoute) << u"/podcasts"_qs;
        QTest::newRow("podcasts there") << u"podcasts"_qs << u"podcasts"_qs << int(A::CloseOnly) << QString();
        QTest::newRow("settings") << u"settings"_qs << u"radio"_qs << int(A::PushRoute) << u"/settings"_qs;
        QTest::newRow("about") << u"about"_qs << u"radio"_qs << int(A::PushRoute) << u"/about"_qs;
        QTest::newRow("admin") << u"admin"_qs << u"radio"_qs << int(A::PushRoute) << u"/admin"_qs;
        QTest::newRow("alarms") << u"alarms"_qs << u"radio"_qs << int(A::PushRoute) << u"/alarms"_qs;
        QTest::newRow("admin there") << u"admin"_qs << u"admin"_qs << int(A::CloseOnly) << QString();
        QTest::newRow("login") << u"login"_qs << u"radio"_qs << int(A::SignIn) << QString();
        // The tap itself signs nobody out. It only reports that the question should be asked, so
        // the caller has to act on the answer.
        QTest::newRow("logout asks first") << u"logout"_qs << u"radio"_qs << int(A::ConfirmSignOut) << QString();
    }
    void drawerTaps()
    {
        QFETCH(QString, entry);
        QFETCH(QString, current);
        QFETCH(int, action);
        QFETCH(QString, route);
        const AppDrawerModel::Tap tap = AppDrawerModel::tapFor(entry, current);
        QCOMPARE(int(tap.action), action);
        QCOMPARE(tap.route, route);
        AppDrawerModel model;
        model.setCurrent(current);
        // The model returns its tap as a map, and this checks that it uses its own current entry
        // and agrees with the static function on the route.
        QCOMPARE(model.tap(entry).value(u"route"_qs).toString(), route);
    }

    void drawerHeaderShowsTheUsernameOnlyWhenSignedIn()
    {
        AppDrawerModel model;
        // The name is given while signed out, so the model has to hold it back and show it once
        // the sign-in is known. The two setters may therefore come in either order.
        model.setUsername(u"alice"_qs);
        QCOMPARE(model.headerUsername(), QString());
        model.setSignedIn(true);
        QCOMPARE(model.headerUsername(), u"alice"_qs);
        model.setUsername(QString()); // a record without a username
        QCOMPARE(model.headerUsername(), QString());
    }

    // ---- routes

    void routes_data()
    {
        // An empty screen name means that the route does not resolve. A known route whose screen
        // is not built is a different case: it stays valid and leads to NotAvailableScreen with a
        // title.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("screensBuilt");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("detail"); // the not-available title, or the place
        QTest::newRow("about") << u"/about"_qs << true << u"AboutScreen"_qs << QString();
        QTest::newRow("settings") << u"/settings"_qs << true << u"SettingsScreen"_qs << QString();
        QTest::newRow("about not built") << u"/about"_qs << false << u"NotAvailableScreen"_qs << u"About"_qs;
        QTest::newRow("alarms") << u"/alarms"_qs << true << u"AlarmsScreen"_qs << QString();
        QTest::newRow("admin") << u"/admin"_qs << true << u"admin/AdminHomeScreen"_qs << QString();
        QTest::newRow("admin not built") << u"/admin"_qs << false << u"NotAvailableScreen"_qs << u"Admin home"_qs;
        QTest::newRow("admin dups") << u"/admin/dups"_qs << true << u"admin/DupQueueScreen"_qs << QString();
        QTest::newRow("admin candidates") << u"/admin/candidates"_qs << true << u"admin/CandidateQueueScreen"_qs
                                          << QString();
        QTest::newRow("admin stations") << u"/admin/stations"_qs << true << u"admin/EditorialListsScreen"_qs
                                        << QString();
        QTest::newRow("admin stations not built") << u"/admin/stations"_qs << false << u"NotAvailableScreen"_qs
                                                  << u"Editorial lists"_qs;
        QTest::newRow("admin config") << u"/admin/config"_qs << true << u"admin/ClientConfigScreen"_qs << QString();
        QTest::newRow("podcasts") << u"/podcasts"_qs << true << u"PodcastsScreen"_qs << QString();
        QTest::newRow("podcasts not built") << u"/podcasts"_qs << false << u"NotAvailableScreen"_qs << u"Podcasts"_qs;
        QTest::newRow("recordings") << u"/recordings"_qs << true << u"RecordingsScreen"_qs << QString();
        QTest::newRow("a country") << u"/browse/us"_qs << true << u"PlaceScreen"_qs << u"PlaceRef(US, null, null)"_qs;
        // A dash says that the city has no region and is kept as "-". That differs from a region
        // left out, which reads as null in the row above.
        QTest::newRow("no region, a city") << u"/browse/US/-/paris"_qs << true << u"PlaceScreen"_qs
                                           << u"PlaceRef(US, -, paris)"_qs;
        // Country and region are put in upper case. The city is percent-decoded and keeps its
        // letters as given, so "Los%20Angeles" becomes "Los Angeles" and "paris" above stays in
        // lower case.
        QTest::newRow("encoded city") << u"/browse/us/us-ca/Los%20Angeles"_qs << true << u"PlaceScreen"_qs
                                      << u"PlaceRef(US, US-CA, Los Angeles)"_qs;
        // A region has to carry its country, as in US-CA. A bare CA makes the whole route invalid;
        // it does not fall back to the country.
        QTest::newRow("not a region code") << u"/browse/US/CA"_qs << true << QString() << QString();
        QTest::newRow("three letters") << u"/browse/USA"_qs << true << QString() << QString();
        QTest::newRow("browse alone") << u"/browse"_qs << true << QString() << QString();
        QTest::newRow("too deep") << u"/browse/US/US-CA/Los%20Angeles/x"_qs << true << QString() << QString();
        QTest::newRow("unknown") << u"/nowhere"_qs << true << QString() << QString();
        QTest::newRow("empty") << QString() << true << QString() << QString();
        // Named routes are compared as whole strings, so a slash at the end is enough to miss.
        QTest::newRow("named routes are exact") << u"/about/"_qs << true << QString() << QString();
    }
    void routes()
    {
        QFETCH(QString, name);
        QFETCH(bool, screensBuilt);
        QFETCH(QString, screen);
        QFETCH(QString, detail);
        // The resolver asks this function whether a screen exists. It ignores the name, so a row
        // has either all screens built or none.
        const AppRoute route = resolveRoute(name, [screensBuilt](const QString &) { return screensBuilt; });
        QCOMPARE(route.screen, screen);
        QCOMPARE(route.isValid(), !screen.isEmpty());
        if (screen == u"NotAvailableScreen")
            QCOMPARE(route.properties.value(u"title"_qs).toString(), detail);
        if (screen == u"PlaceScreen") {
            QCOMPARE(route.properties.value(u"place"_qs).value<PlaceRef>().toString(), detail);
            // A route name carries only codes and the city, so there is no title and no list of
            // parent names to pass on. Both are left empty for the screen to deal with.
            QCOMPARE(route.properties.value(u"title"_qs).toString(), QString());
            QCOMPARE(route.properties.value(u"parentNames"_qs).toList().size(), 0);
        }
    }

    // ---- lifecycle

    void lifecycleMapping_data()
    {
        // The enums travel as int because a Qt Test column needs a type known to the meta-type
        // system; the test casts them back.
        QTest::addColumn<int>("appState");
        QTest::addColumn<int>("visibility");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("change");
        using C = LifecycleChange;
        QTest::newRow("active") << int(Qt::ApplicationActive) << int(QWindow::Windowed) << u"resumed"_qs
                                << int(C::Foreground);
        QTest::newRow("active, maximised") << int(Qt::ApplicationActive) << int(QWindow::Maximized) << u"resumed"_qs
                                           << int(C::Foreground);
        // Losing focus with the window still visible is neither a return nor a move to the
        // background. The two rows after this have the same application state, and only the
        // window's visibility turns them into hidden.
        QTest::newRow("lost focus") << int(Qt::ApplicationInactive) << int(QWindow::Windowed) << u"inactive"_qs
                                    << int(C::None);
        QTest::newRow("minimised") << int(Qt::ApplicationInactive) << int(QWindow::Minimized) << u"hidden"_qs
                                   << int(C::Background);
        QTest::newRow("window hidden") << int(Qt::ApplicationInactive) << int(QWindow::Hidden) << u"hidden"_qs
                                       << int(C::Background);
        // The application state alone is enough here: it counts as hidden although the window's
        // visibility is still Windowed.
        QTest::newRow("hidden") << int(Qt::ApplicationHidden) << int(QWindow::Windowed) << u"hidden"_qs
                                << int(C::Background);
        QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << int(QWindow::Minimized) << u"paused"_qs
                                   << int(C::Background);
    }
    void lifecycleMapping()
    {
        QFETCH(int, appState);
        QFETCH(int, visibility);
        QFETCH(QString, state);
        QFETCH(int, change);
        const LifecycleState s =
            lifecycleFrom(Qt::ApplicationState(appState), windowShown(QWindow::Visibility(visibility)));
        QCOMPARE(lifecycleName(s), state);
        QCOMPARE(int(lifecycleChange(s)), change);
        // Detached is checked on its own because none of the rows leads to it. It counts as
        // background, like hidden and paused.
        QCOMPARE(int(lifecycleChange(LifecycleState::Detached)), int(LifecycleChange::Background));
    }

    void appRootRefreshesStaleConfigurationOnReturnOnly()
    {
        // Starts at the present time and then stands still, so a configuration fetched in this
        // test cannot grow stale before the test ends.
        auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        auto container = makeContainer(clock);
        // Declared after the container and so destroyed before it. The root is handed a bare
        // pointer to the container, so this order matters.
        AppRoot root;
        root.setContainer(container.get());
        // Set before componentComplete, so the root starts in the foreground. The spies come after
        // the start and see only what follows it.
        root.applicationStateChanged(Qt::ApplicationActive);
        root.componentComplete();
        QVERIFY(container->audioPlayerObject()); // the first build made the player
        QSignalSpy resumed(&root, &AppRoot::resumed);
        QSignalSpy background(&root, &AppRoot::movedToBackground);

        root.applicationStateChanged(Qt::ApplicationInactive); // focus lost: nothing
        QCOMPARE(root.lifecycleStateName(), u"inactive"_qs);
        root.setWindowVisibility(int(QWindow::Minimized));
        QCOMPARE(root.lifecycleStateName(), u"hidden"_qs);
        QCOMPARE(background.size(), 1);
        // Going from hidden to paused signals the background a second time. Whoever listens to
        // movedToBackground must cope with being called again without a return in between.
        root.applicationStateChanged(Qt::ApplicationSuspended);
        QCOMPARE(root.lifecycleStateName(), u"paused"_qs);
        QCOMPARE(background.size(), 2);
        QCOMPARE(resumed.size(), 0);
        QCOMPARE(server.requestsTo("/api/config").size(), 0);

        // Nothing was ever fetched, so the configuration in force is stale.
        root.setWindowVisibility(int(QWindow::Windowed));
        // The window is shown first and the application becomes active after that. Together they
        // make one return, so resumed is emitted once and not for each call.
        root.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(root.lifecycleStateName(), u"resumed"_qs);
        QCOMPARE(resumed.size(), 1);
        QVERIFY(server.waitForRequests(1));
        // Waits for the answer to be taken in, not just for the request to arrive. With the
        // refresh still running, the next return would prove nothing about a fresh configuration.
        QTRY_VERIFY(!container->remoteConfig().isRefreshing());
        QCOMPARE(server.requestsTo("/api/config").size(), 1);
        // Fresh now: focus lost and back again fetches nothing.
        root.applicationStateChanged(Qt::ApplicationInactive);
        root.applicationStateChanged(Qt::ApplicationActive);
        // The signal is sent on every return, but the fetch depends on the age of the
        // configuration. The turns that follow give an unwanted request time to show up.
        QCOMPARE(resumed.size(), 2);
        turns(10);
        QCOMPARE(server.requestsTo("/api/config").size(), 1);
    }

    void firstFocusAtStartIsNoReturn()
    {
        auto container = makeContainer(std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        AppRoot root;
        root.setContainer(container.get());
        root.applicationStateChanged(Qt::ApplicationInactive); // the window is not focused yet
        root.componentComplete();
        QSignalSpy resumed(&root, &AppRoot::resumed);
        // The root was completed while inactive, so this first activation ends the start and is
        // not a return. It sends no signal and fetches nothing, although the configuration is just
        // as stale as in the test above.
        root.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(root.lifecycleStateName(), u"resumed"_qs);
        QCOMPARE(resumed.size(), 0);
        turns(10);
        QCOMPARE(server.requestsTo("/api/config").size(), 0);
        // From then on every return counts.
        root.applicationStateChanged(Qt::ApplicationInactive);
        root.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(resumed.size(), 1);
        QVERIFY(server.waitForRequests(1));
        // Lets the fetch finish before the container it belongs to is destroyed at the end of the
        // test.
        QTRY_VERIFY(!container->remoteConfig().isRefreshing());
    }

    void startUpWorkIsStartedNotAwaited()
    {
        StandinResponse slow = StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900})");
        slow.delay = 400ms;
        // Replaces the normal answer of this route with one that takes 400 ms, longer than the 300
        // ms allowed below. If the start waited for the configuration, it could not meet that
        // limit.
        server.script("GET", "/api/config", slow);
        auto container = makeContainer(std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        QElapsedTimer took;
        took.start();
        startBootstrapWork(*container);
        QVERIFY(took.elapsed() < 300); // the configuration's slow answer did not hold it up
        // The work goes on after the call has returned, so each part is awaited here. This also
        // keeps the container alive until the refresh is over.
        QTRY_VERIFY(container->quillon().store().hydrated());
        QTRY_COMPARE(server.requestsTo("/api/config").size(), 1);
        QTRY_VERIFY(!container->remoteConfig().isRefreshing());
    }

    // ---- administrator test

    void administratorTest_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("admin");
        QTest::newRow("confirmed") << u"admin-token"_qs << true;
        QTest::newRow("403") << u"listener"_qs << false;
        // A failed first check has no earlier yes to fall back on, so it counts as no. The next
        // test shows the other case, where an earlier yes is kept.
        QTest::newRow("500 counts as no") << u"broken"_qs << false;
    }
    void administratorTest()
    {
        QFETCH(QString, token);
        QFETCH(bool, admin);
        bool signedIn = true;
        AdminAccessDependencies deps;
        // The dependencies are functions that read the test's variables, so changing signedIn
        // later is enough to sign out. The variables are captured by reference and declared before
        // the AdminAccess, so they outlive it.
        deps.signedIn = [&signedIn] { return signedIn; };
        deps.account = [&signedIn, token] { return signedIn ? std::optional<QString>(token) : std::nullopt; };
        const QString base = server.baseUrl();
        deps.api = [base, token] {
            auto api = std::make_shared<AdminApi>(base, nullptr);
            api->setBearerToken(token);
            return api;
        };
        AdminAccess access(deps);
        access.onAccountChanged();
        // Loading is already set when onAccountChanged returns, before any answer can arrive, so a
        // screen can tell "not yet known" from a plain no.
        QVERIFY(access.loading());
        QVERIFY(!access.isAdmin()); // pending counts as no
        QTRY_VERIFY(!access.loading());
        QCOMPARE(access.isAdmin(), admin);
        // The same account again asks nothing.
        access.onAccountChanged();
        turns();
        QCOMPARE(server.requestsTo("/api/admin/me").size(), 1);
        // Signed out: no, without a request.
        signedIn = false;
        access.onAccountChanged();
        QTRY_VERIFY(!access.isAdmin());
        // Still one request after three calls: the first asked, the second found the same account,
        // and the third had nobody to ask about.
        QCOMPARE(server.requestsTo("/api/admin/me").size(), 1);
    }

    // The answer is the account's: asking again for the same account (signed in again after the token
    // ran out) keeps a "yes" on screen while it asks, a failed re-check keeps it, and only a "no" for this
    // account, or another account, takes it back.
    void administratorAnswerStaysWithItsAccount()
    {
        bool signedIn = true;
        // The account is kept apart from the sign-in on purpose: it stays "ann" while signedIn
        // goes to false. In the test above the account vanishes with the sign-in, and so does the
        // answer.
        std::optional<QString> account = u"ann"_qs;
        QByteArray token = "admin-token";
        AdminAccessDependencies deps;
        deps.signedIn = [&signedIn] { return signedIn; };
        deps.account = [&account] { return account; };
        const QString base = server.baseUrl();
        // The token is captured by reference and read each time an API object is made. That lets
        // the test change the server's answer between two checks without touching the AdminAccess.
        deps.api = [base, &token] {
            auto api = std::make_shared<AdminApi>(base, nullptr);
            api->setBearerToken(QString::fromLatin1(token));
            return api;
        };
        AdminAccess access(deps);
        access.onAccountChanged();
        QTRY_VERIFY(access.isAdmin());
        QStringList seen;
        // Notes the state at every change signal, with "…" added while a check is running. An
        // empty list therefore proves that the screen was told nothing, not only that the final
        // answer is right.
        connect(&access, &AdminAccess::changed, this, [&] {
            seen.append(QString::fromLatin1(access.isAdmin() ? "yes" : "no") + (access.loading() ? u"…"_qs : QString()));
        });

        signedIn = false; // the token ran out: nothing asked, nothing closed
        access.onAccountChanged();
        signedIn = true;
        token = "broken"; // ... and the re-check fails
        access.onAccountChanged();
        // One request from the first check and one from signing in again. Being signed out in
        // between asked nothing.
        QTRY_COMPARE(server.requestsTo("/api/admin/me").size(), 2);
        turns();
        QVERIFY(access.isAdmin());
        QVERIFY(seen.isEmpty());

        token = "listener"; // a "no" for this account closes it
        await(access.recheck());
        QVERIFY(!access.isAdmin());
        // A single entry without "…" shows that the yes stood until the new answer came and the
        // running check was not announced as a change.
        QCOMPARE(seen, QStringList{u"no"_qs});

        token = "admin-token";
        await(access.recheck());
        QVERIFY(access.isAdmin());
        seen.clear();
        account = u"ben"_qs; // another account: no at once, until its own answer
        access.onAccountChanged();
        // The no is already there when onAccountChanged returns, so ben never sees what was
        // granted to ann. The token is still admin-token, so ben's own check then ends in a yes.
        QCOMPARE(seen, QStringList{u"no…"_qs});
        QTRY_VERIFY(access.isAdmin());
    }

    void lateAdministratorAnswerIsDropped()
    {
        bool signedIn = true;
        AdminAccessDependencies deps;
        deps.signedIn = [&signedIn] { return signedIn; };
        deps.account = [&signedIn] { return signedIn ? std::optional<QString>(u"slow-admin"_qs) : std::nullopt; };
        const QString base = server.baseUrl();
        deps.api = [base] {
            auto api = std::make_shared<AdminApi>(base, nullptr);
            api->setBearerToken(u"slow-admin"_qs);
            return api;
        };
        AdminAccess access(deps);
        access.onAccountChanged();
        // Makes sure the request has reached the server before the user signs out. Otherwise the
        // sign-out might come before the check and there would be no late answer to drop.
        QVERIFY(server.waitForRequests(1));
        signedIn = false; // signed out while the check runs
        access.onAccountChanged();
        // Signing out ends the loading state at once, without waiting for the answer that is still
        // on its way.
        QVERIFY(!access.loading());
        // Outlasts the 300 ms delay of the answer and runs the event loop meanwhile. The yes has
        // therefore had time to arrive when the next line checks that it was ignored.
        QTest::qWait(500);
        QVERIFY(!access.isAdmin());
    }

    // ---- the "My Stations" tab

    void myStationsTab()
    {
        std::optional<QString> token = u"tab-user"_qs;
        MyStationsDependencies deps;
        const QString base = server.baseUrl();
        deps.api = [base, &token] {
            auto api = std::make_shared<MyStationsApi>(base, nullptr);
            api->setBearerToken(token);
            return api;
        };
        deps.accessToken = [&token] { return token; };
        MyStationsNotifier stations(deps);

        MyStationsBodyModel body;
        // The QML engine normally calls classBegin before it sets properties and componentComplete
        // after them. The test plays that part, so it can look at the model between the two.
        body.classBegin();
        body.setStations(&stations);
        QCOMPARE(body.mode(), u"signedOut"_qs);
        body.setSignedIn(true);
        turns();
        QCOMPARE(server.requestsTo("/api/my-stations").size(), 0); // not shown yet: nothing loads
        body.componentComplete();
        QTRY_COMPARE(server.requestsTo("/api/my-stations").size(), 1);
        QTRY_COMPARE(body.mode(), u"empty"_qs);
        // The filter is tied to having stations, not to a finished load, so an empty list shows
        // none.
        QVERIFY(!body.showFilter());

        RadioStation jazz;
        jazz.stationUuid = u"mine-1"_qs;
        jazz.name = u"Late Night"_qs;
        jazz.tags = u"Jazz,Blues"_qs;
        jazz.url = u"http://127.0.0.1:9/live"_qs;
        await(stations.add(jazz));
        QCOMPARE(body.mode(), u"list"_qs);
        QVERIFY(body.showFilter());
        // The name "Late Night" has no jazz in it. The match comes from the tag "Jazz", so the
        // filter looks at tags and ignores case.
        body.setFilterText(u"jazz"_qs);
        QCOMPARE(body.rows().size(), 1);
        // Not trimmed: a trailing blank stops the match.
        body.setFilterText(u"jazz "_qs);
        QCOMPARE(body.mode(), u"noMatches"_qs);
        // The filter must stay visible when nothing matches, or the user could not clear the text
        // that hides the stations.
        QVERIFY(body.showFilter());

        // Signing out and in again while shown loads once more.
        const qsizetype before = server.requestsTo("/api/my-stations").size();
        body.setSignedIn(false);
        QCOMPARE(body.mode(), u"signedOut"_qs);
        body.setSignedIn(true);
        QTRY_COMPARE(server.requestsTo("/api/my-stations").size(), before + 1);
        QTRY_COMPARE(body.mode(), u"noMatches"_qs); // that load is over: the next one is a load of its own

        // A failed load shows its error.
        server.script("GET", "/api/my-stations", StandinResponse::json("{}", 500));
        body.refresh();
        QTRY_COMPARE(body.mode(), u"error"_qs);
        QCOMPARE(body.errorText(), u"Exception: HTTP 500"_qs);
        QVERIFY(!body.showFilter());
    }

    // ---- giving up a sign-in

    void loopbackServerCancelEndsTheWaitAtOnce()
    {
        LoopbackServer server;
        QVERIFY(server.listen());
        // Read while the server is listening, since the port is needed again after the cancel has
        // closed it.
        const quint16 port = server.port();
        auto pending = server.next(std::chrono::minutes(5));
        QElapsedTimer took;
        took.start();
        // Runs from the event loop while await below is waiting, so the cancel reaches a wait that
        // has already begun. With five minutes allowed, only the cancel can end it within the two
        // seconds checked.
        QTimer::singleShot(20, [&server] { server.cancel(); });
        QVERIFY(!await(std::move(pending)).has_value());
        QVERIFY(took.elapsed() < 2000);
        QVERIFY(server.cancelled());
        // A cancelled server stays cancelled: asking again gives an empty result and does not
        // start a new five-minute wait.
        QVERIFY(!await(server.next(std::chrono::minutes(5))).has_value());
        // Nobody listens on the port any more.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(1000));
    }

    void cancelledSignInLetsTheNextOneStartAtOnce()
    {
        auto browser = std::make_shared<SilentBrowser>();
        auto container = makeContainer(std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()), browser);
        Quillon &quillon = container->quillon();
        // The login runs up to its first wait inside this call, so the flag is set and the browser
        // opened without a turn of the event loop. The task is kept because its failure is read
        // further down.
        auto first = quillon.loginOidc();
        QVERIFY(quillon.loginInProgress());
        QCOMPARE(browser->opened.size(), 1);
        // The URL for the browser tells the sign-in service where to send the user back. The port
        // in that address is the one the first sign-in listens on, and the probe below uses it.
        const QUrl redirect(QUrlQuery(browser->opened.first()).queryItemValue(u"redirect_uri"_qs, QUrl::FullyDecoded));

        quillon.cancelLogin();
        QVERIFY(!quillon.loginInProgress()); // at once, not on the next turn
        // Starts while the first task has been cancelled but not yet read to its end. This is the
        // moment when the end of the first could disturb the state of the second.
        auto second = quillon.loginOidc();
        QVERIFY(quillon.loginInProgress());
        QCOMPARE(browser->opened.size(), 2);
        QCOMPARE(failureOf(std::move(first)), u"Exception: Sign-in cancelled"_qs);
        // The first one's late end did not clear the second one's flag.
        QVERIFY(quillon.loginInProgress());
        // The first sign-in must have given up its port although the second one is still waiting.
        // A connection that succeeds here would mean its listener was left behind.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(1000));

        quillon.cancelLogin();
        QCOMPARE(failureOf(std::move(second)), u"Exception: Sign-in cancelled"_qs);
        QVERIFY(!quillon.loginInProgress());
        // A cancelled sign-in leaves no access token in the store, so the user is still signed out
        // afterwards.
        QVERIFY(!quillon.store().state().accessToken);
        // Nothing waits: cancelling again does nothing.
        quillon.cancelLogin();
        QVERIFY(!quillon.loginInProgress());
    }
};

// The class uses Q_OBJECT and is defined in a .cpp file, so its moc output has to be included
// right below. Without that include the meta-object code is missing and the program does not link.
QTEST_MAIN(TestAppShellRules)
#include "tst_app_shell_rules.moc"
