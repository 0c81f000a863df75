// The catalogue's whole lists, paged families and place levels: one fetch shared by all readers, keyed
// entries shared and released with their last watch, a fresh start on a new catalogue client, and none
// on a change of the account's token.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "quillon/providers/Quillon.h"
#include "services/RadioApi.h"

#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {
// n stations "<prefix>0" ... as one JSON list.
QByteArray stationList(const QString &prefix, int from, int to)
{
    // `to` is not included: from 200 to 250 gives the numbers 200 to 249. When `from` has reached
    // `to` the result is [], which is how the routes below answer a page past the end.
    QJsonArray out;
    for (int i = from; i < to; ++i)
        out.append(QJsonObject{{QStringLiteral("stationuuid"), prefix + QString::number(i)}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}
} // namespace

class TestCatalogueProviders : public QObject
{
    Q_OBJECT

    StandinServer server;
    // The account's access token as the providers see it; unset means signed out. Changing it
    // alone tells nobody, it is only read by the functions that make() hands over.
    std::optional<QString> token;

    // Both functions capture `this` and look at `token` when they are called, not when the
    // catalogue is made. A client gets the token of the moment it is built and keeps it, so a
    // later change reaches a client only through a new one, as after rebuild().
    std::unique_ptr<CatalogueProviders> make()
    {
        CatalogueDependencies deps;
        deps.radioApi = [this] {
            auto api = std::make_shared<RadioApi>(server.baseUrl(), nullptr);
            api->setBearerToken(token);
            return api;
        };
        deps.accessToken = [this] { return token; };
        return std::make_unique<CatalogueProviders>(std::move(deps));
    }
    // The result belongs to the entry and not to the caller. After a rebuild the watch holds
    // another entry, so tests ask again instead of keeping the pointer.
    PagedListController *controllerOf(FamilyWatch *watch) { return watch->entryAs<PagedListController>(); }
    // Gives false for a null controller, so QTRY_VERIFY can go on waiting instead of crashing.
    static bool settled(PagedListController *c) { return c && !c->isLoading() && !c->isLoadingMore(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installCatalogueRoutes(server, {QString(), 400});
        // A country of exactly 250 stations and a similar list of a given length, to see the pages end.
        server.route("GET", "/api/radio/stations/bycountry/ZZ", [](const RecordedRequest &r) {
            // With pages of 100 the answers hold 100, 100 and 50 stations: the last request, from
            // 200, is cut at 250 instead of running to 300.
            const int offset = r.queryValue(u"offset"_qs).value_or(u"0"_qs).toInt();
            const int limit = r.queryValue(u"limit"_qs).value_or(u"0"_qs).toInt();
            return StandinResponse::json(stationList(u"zz"_qs, offset, std::min(250, offset + limit)));
        });
    }
    void init()
    {
        // Runs before each data row too, so each one starts signed out with an empty log. Routes
        // are not cleared here.
        token.reset();
        server.clearRequests();
        server.clearScripts();
    }

    void wholeListsAreFetchedOnceAndShared()
    {
        auto catalogue = make();
        CatalogueList<RadioTag> &first = catalogue->tags();
        // Asking for the list is enough to start its fetch; nothing has been awaited yet.
        QVERIFY(first.isLoading());
        // Both readers start before either is awaited, so the second has to join the fetch under
        // way. The third, further down, comes after the end and has to be served from the kept
        // value. One logged request covers all three.
        auto a = first.get();
        auto b = catalogue->tags().get();
        const QList<RadioTag> fromA = await(std::move(a));
        const QList<RadioTag> fromB = await(std::move(b));
        QVERIFY(!fromA.isEmpty());
        QCOMPARE(fromA, fromB);
        QCOMPARE(await(catalogue->tags().get()), fromA);
        QCOMPARE(server.requestsTo("/api/radio/tags").size(), 1);
        QCOMPARE(first.count(), fromA.size());
        QVERIFY(!first.isLoading());
    }

    void aFailedWholeListStaysFailedUntilANewClient()
    {
        auto catalogue = make();
        // The test counts on this answer being used once: the request after rebuild() has to reach
        // the normal route.
        server.script("GET", "/api/radio/countries", StandinResponse::json("{}", 502));
        QCOMPARE(failureOf(catalogue->countries().get()), u"Exception: HTTP 502"_qs);
        // The second reader gets the stored error and no new attempt, which the single request
        // below confirms. A broken server is therefore not asked again by each reader.
        QCOMPARE(failureOf(catalogue->countries().get()), u"Exception: HTTP 502"_qs);
        QCOMPARE(catalogue->countries().errorText(), u"Exception: HTTP 502"_qs);
        QCOMPARE(server.requestsTo("/api/radio/countries").size(), 1);

        catalogue->rebuild();
        QTRY_VERIFY(!catalogue->countries().isLoading());
        QVERIFY(!catalogue->countries().hasError());
        QCOMPARE(catalogue->countries().count(), 8);
        QCOMPARE(server.requestsTo("/api/radio/countries").size(), 2);
    }

    void aNewClientFetchesReadListsAgainAndDropsLateAnswers()
    {
        auto catalogue = make();
        // Read only the top-voted list; tags are never read and must not be fetched.
        server.script("GET", "/api/radio/stations/topvote/50", [] {
            // The late answer differs from the normal one in both ways checked below: 3 stations
            // and not 50, and ids that start with "old".
            StandinResponse r = StandinResponse::json(stationList(u"old"_qs, 0, 3));
            r.delay = std::chrono::milliseconds(300);
            return r;
        }());
        CatalogueList<RadioStation> &top = catalogue->topVoted();
        // The first request has to be at the server before the client is replaced. Otherwise there
        // would be no old answer on its way, and the new client's request could be the one to take
        // the scripted answer.
        QVERIFY(server.waitForRequests(1));
        // Set before rebuild(), because the new client copies the token while it is being built.
        token = u"t1"_qs; // the new client's
        catalogue->rebuild();
        QTRY_VERIFY(!top.isLoading());
        QTest::qWait(400); // the old client's late answer arrives and must be dropped
        QCOMPARE(top.value()->size(), 50);
        QVERIFY(!top.value()->first().stationUuid.startsWith(u"old"_qs));
        const auto fetches = server.requestsTo("/api/radio/stations/topvote/50");
        QCOMPARE(fetches.size(), 2);
        QCOMPARE(fetches.last().header("Authorization").value_or(QByteArray()), QByteArray("Bearer t1"));
        // rebuild() fetches again only what has been read before, so a list nobody asked for costs
        // no request.
        QCOMPARE(server.requestsTo("/api/radio/tags").size(), 0);
    }

    void pagesFollowThePageSize_data()
    {
        QTest::addColumn<QString>("family");
        // The size belongs to the family and has to appear as the limit of every request, the last
        // one included.
        QTest::addColumn<int>("pageSize");
        QTest::newRow("by country") << u"country"_qs << 100;
        QTest::newRow("search") << u"search"_qs << 50;
        QTest::newRow("similar") << u"similar"_qs << 20;
    }
    void pagesFollowThePageSize()
    {
        QFETCH(QString, family);
        QFETCH(int, pageSize);
        auto catalogue = make();
        // 250 in every family: the last page is short and ends the list.
        server.route("GET", "/api/radio/stations/search", [](const RecordedRequest &r) {
            const int offset = r.queryValue(u"offset"_qs)->toInt();
            return StandinResponse::json(stationList(u"q"_qs, offset, std::min(250, offset + r.queryValue(u"limit"_qs)->toInt())));
        });
        server.route("GET", "/api/radio/stations/seed/similar", [](const RecordedRequest &r) {
            const int offset = r.queryValue(u"offset"_qs)->toInt();
            return StandinResponse::json(stationList(u"s"_qs, offset, std::min(250, offset + r.queryValue(u"limit"_qs)->toInt())));
        });
        // The caller owns the watch that watch() returns. Holding it in a unique_ptr keeps the
        // entry, and with it the controller below, alive to the end of the test.
        std::unique_ptr<FamilyWatch> watch(family == u"country" ? catalogue->stationsByCountry().watch(u"ZZ"_qs)
                                           : family == u"search" ? catalogue->searchResults().watch(u"jazz"_qs)
                                                                 : catalogue->similarStations().watch(u"seed"_qs));
        PagedListController *list = controllerOf(watch.get());
        // Starts with 0 because the watch loads the first page by itself; only the later pages
        // need loadMore(). By country the list grows to 0, 100, 200.
        QList<int> offsets{0};
        QTRY_VERIFY(settled(list));
        while (list->hasMore()) {
            list->loadMore();
            QTRY_VERIFY(settled(list));
            offsets << offsets.last() + pageSize;
        }
        QCOMPARE(list->count(), 250);
        QList<int> sent;
        for (const RecordedRequest &r : server.requests()) {
            QCOMPARE(r.queryValue(u"limit"_qs), std::optional<QString>(QString::number(pageSize)));
            sent << r.queryValue(u"offset"_qs)->toInt();
        }
        // Compares the offsets in order, so a page that is skipped, repeated or fetched out of
        // turn is found even when the total is right.
        QCOMPARE(sent, offsets);
        server.clearRequests();
        list->loadMore(); // the list has ended
        // Gives a request sent by mistake the time to reach the log before it is counted.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    void entriesAreSharedByKeyAndReleasedWithTheLastWatch()
    {
        auto catalogue = make();
        auto &byPlace = catalogue->stationsByPlace();
        std::unique_ptr<FamilyWatch> a(byPlace.watch(PlaceRef(u"DE"_qs, u"DE-BY"_qs)));
        // The same place spelled through other string objects, so the entries have to be matched
        // by the value of the key and not by its address.
        std::unique_ptr<FamilyWatch> b(byPlace.watch(PlaceRef(QStringLiteral("DE"), QStringLiteral("DE-BY"))));
        std::unique_ptr<FamilyWatch> other(byPlace.watch(PlaceRef(u"DE"_qs, u"-"_qs)));
        QCOMPARE(a->entry(), b->entry());
        QVERIFY(a->entry() != other->entry());
        QCOMPARE(byPlace.size(), 2);
        QTRY_VERIFY(settled(controllerOf(a.get())) && settled(controllerOf(other.get())));
        // Three watches but two keys, hence two requests.
        QCOMPARE(server.requestsTo("/api/radio/stations/byplace").size(), 2);
        // Every station of the "no region" entry has no region.
        for (const RadioStation &s : controllerOf(other.get())->itemsAs<RadioStation>())
            QVERIFY(s.isoCode.isEmpty());

        // The first watch goes while the second still holds the entry, so it has to stay. Once the
        // second goes too, the lookup finds nothing at once, with no turn of the event loop in
        // between.
        a.reset();
        QVERIFY(byPlace.entry(PlaceRef(u"DE"_qs, u"DE-BY"_qs)));
        b.reset();
        QVERIFY(!byPlace.entry(PlaceRef(u"DE"_qs, u"DE-BY"_qs)));
        // Watched again: a new entry from the first page.
        std::unique_ptr<FamilyWatch> again(byPlace.watch(PlaceRef(u"DE"_qs, u"DE-BY"_qs)));
        QTRY_VERIFY(settled(controllerOf(again.get())));
        const auto fetches = server.requestsTo("/api/radio/stations/byplace");
        // The released entry left no pages behind, so the new one has to fetch again, from offset
        // 0.
        QCOMPARE(fetches.size(), 3);
        QCOMPARE(fetches.last().query, QByteArray("cc=DE&region=DE-BY&limit=100&offset=0"));
    }

    void aWatchOwnedByAScreenGoesWithIt()
    {
        // The screen is the parent of the watch, so no unique_ptr may own it as well: it would be
        // deleted twice. Deleting the screen deletes the watch, and that releases the entry before
        // `delete` returns.
        auto catalogue = make();
        auto *screen = new QObject;
        FamilyWatch *watch = catalogue->watchStationsByTag(u"jazz"_qs, screen);
        QVERIFY(watch && watch->entry());
        QCOMPARE(catalogue->stationsByTag().size(), 1);
        delete screen;
        QCOMPARE(catalogue->stationsByTag().size(), 0);
    }

    void aNewClientStartsLiveEntriesAgain()
    {
        auto catalogue = make();
        std::unique_ptr<FamilyWatch> search(catalogue->searchResults().watch(u"radio"_qs));
        std::unique_ptr<FamilyWatch> country(catalogue->stationsByCountry().watch(u"DE"_qs));
        QTRY_VERIFY(settled(controllerOf(search.get())) && settled(controllerOf(country.get())));
        // Takes the country to its second page, so that a restart from the first can be told from
        // a reload of what was there.
        controllerOf(country.get())->loadMore();
        QTRY_VERIFY(settled(controllerOf(country.get())));
        // A QPointer turns null when its object is deleted, which is how the end of the old entry
        // is observed below.
        const QPointer<QObject> oldSearch = search->entry();
        QSignalSpy switched(search.get(), &FamilyWatch::entryChanged);
        server.clearRequests();

        token = u"t2"_qs;
        catalogue->rebuild();
        // Checked without waiting: rebuild() switches the watch to the new entry before it
        // returns, and tells the views once.
        QCOMPARE(switched.size(), 1);
        QVERIFY(search->entry() != oldSearch.data());
        QTRY_VERIFY(settled(controllerOf(search.get())) && settled(controllerOf(country.get())));
        QTRY_VERIFY(!oldSearch); // retired once the views had the new entry
        const auto searches = server.requestsTo("/api/radio/stations/search");
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.first().header("Authorization").value_or(QByteArray()), QByteArray("Bearer t2"));
        const auto countries = server.requestsTo("/api/radio/stations/bycountry/DE");
        // Two pages had been loaded, but only the first is asked for again; the rest comes back
        // when the reader scrolls on.
        QCOMPARE(countries.size(), 1);
        QCOMPARE(countries.first().queryValue(u"offset"_qs), std::optional<QString>(u"0"_qs));
    }

    void aSearchEntryKeepsTheTokenItWasMadeWith()
    {
        auto catalogue = make();
        token = u"first"_qs;
        std::unique_ptr<FamilyWatch> watch(catalogue->searchResults().watch(u"a"_qs));
        QTRY_VERIFY(settled(controllerOf(watch.get())));
        token = u"second"_qs; // read only when a new entry is made
        // The second page is requested after the change and still has to carry "first", so that
        // one list is not put together from the answers of two accounts.
        controllerOf(watch.get())->loadMore();
        QTRY_VERIFY(settled(controllerOf(watch.get())));
        for (const RecordedRequest &r : server.requestsTo("/api/radio/stations/search"))
            QCOMPARE(r.header("Authorization").value_or(QByteArray()), QByteArray("Bearer first"));
    }

    void placeLevels_data()
    {
        QTest::addColumn<PlaceRef>("place");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("country") << PlaceRef(u"DE"_qs) << QByteArray("/api/radio/places/DE");
        QTest::newRow("region") << PlaceRef(u"DE"_qs, u"DE-BY"_qs) << QByteArray("/api/radio/places/DE/DE-BY");
        // Only a country and a real region have a level of their own. A region of "-" and any city
        // fall back to the country's, so neither appears in the path.
        QTest::newRow("no region: the country's level") << PlaceRef(u"DE"_qs, u"-"_qs) << QByteArray("/api/radio/places/DE");
        QTest::newRow("city: the country's level") << PlaceRef(u"DE"_qs, u"DE-BY"_qs, u"münchen"_qs)
                                                   << QByteArray("/api/radio/places/DE");
    }
    void placeLevels()
    {
        QFETCH(PlaceRef, place);
        QFETCH(QByteArray, path);
        auto catalogue = make();
        std::unique_ptr<FamilyWatch> watch(catalogue->places().watch(place));
        auto *level = watch->entryAs<PlaceLevel>();
        // Waits for the end of the fetch and not for success, so that a failure shows up in the
        // next check with its error text.
        QTRY_VERIFY(!level->isLoading());
        QVERIFY2(level->hasNode(), qPrintable(level->errorText()));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, path);
        // The stand-in's tree adds up: children and "other" make the whole.
        qint64 sum = level->node()->other;
        for (const PlaceChild &child : level->node()->children)
            sum += child.stationCount;
        QCOMPARE(sum, level->node()->stationCount);
    }

    void anUnknownPlaceIsAnError()
    {
        auto catalogue = make();
        std::unique_ptr<FamilyWatch> watch(catalogue->places().watch(PlaceRef(u"XX"_qs)));
        auto *level = watch->entryAs<PlaceLevel>();
        // The fetch ends in an error that stays on the level, with no node left to show.
        QTRY_VERIFY(!level->isLoading());
        QVERIFY(!level->hasNode());
        QCOMPARE(level->errorText(), u"Exception: HTTP 404"_qs);
    }

    // The container's wiring. Nothing in the catalogue follows the account's token: a refresh every hour
    // must not send a user deep in a list back to its first page, and a sign-in or sign-out needs no
    // new client either, since the authenticated client puts the current token on each request.
    void aTokenChangeRebuildsNoCatalogueList_data()
    {
        QTest::addColumn<QString>("before"); // the access token at the start, empty when signed out
        QTest::addColumn<QString>("after");
        QTest::newRow("refresh of the same account") << u"token-1"_qs << u"token-2"_qs;
        QTest::newRow("sign-in") << QString() << u"token-1"_qs;
        QTest::newRow("sign-out") << u"token-1"_qs << QString();
    }
    void aTokenChangeRebuildsNoCatalogueList()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Declared before the container, so it is destroyed after it and the preferences file
        // still has its directory while the container shuts down.
        QTemporaryDir dir;
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs;
        Container container(std::move(o));
        QuillonNotifier &account = container.quillon().store();
        // Brings the account to the given state through the same store the container watches. An
        // empty token signs out and clears both tokens and user; any other is stored as valid for
        // an hour, so it does not run out during the test.
        const auto becomes = [&account](const QString &token) {
            if (token.isEmpty()) {
                account.setSignedOut();
                account.clearOidcTokens();
                account.clearUser();
            } else
                account.setOidcTokens(token, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs);
        };
        if (!before.isEmpty())
            becomes(before);

        CatalogueList<RadioTag> &tags = container.tags();
        std::unique_ptr<FamilyWatch> country(container.stationsByCountry().watch(u"ZZ"_qs));
        PagedListController *list = controllerOf(country.get());
        QTRY_VERIFY(!tags.isLoading() && settled(list));
        // The first page came with the watch. Pages two and three bring the list to 100 + 100 + 50
        // stations, deep enough for a fall back to the first page to show.
        for (int page = 2; page <= 3; ++page) {
            list->loadMore();
            QTRY_VERIFY(settled(list));
        }
        QCOMPARE(list->count(), 250);
        server.clearRequests();

        becomes(after);
        account.setThemeMode(ThemeMode::Dark); // another change of the account state
        // A rebuild might be queued and not run at once, so the event loop gets time before the
        // log is checked.
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
        // The same object with the same 250 stations: the entry has neither been replaced nor
        // emptied.
        QCOMPARE(country->entry(), list);
        QCOMPARE(list->count(), 250);
        QVERIFY(tags.value().has_value() && !tags.isLoading());

        // What is made after the change carries the token of the moment without a client of its own.
        QVERIFY(!container.radioApi()->bearerToken());
        QCOMPARE(container.radioApi(), container.radioApi());
        std::unique_ptr<FamilyWatch> other(container.stationsByCountry().watch(u"DE"_qs));
        QTRY_VERIFY(settled(controllerOf(other.get())));
        const auto sent = server.requestsTo("/api/radio/stations/bycountry/DE");
        QCOMPARE(sent.size(), 1);
        // After a sign-out the header has to be absent, not just empty, and the old token must not
        // go out again.
        QCOMPARE(sent.first().header("Authorization"),
                 after.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>("Bearer " + after.toUtf8()));
    }

    // Setting the same text twice signals once, and setting it sends nothing: a search only starts
    // when its results are watched.
    void searchQueryIsPlainState()
    {
        auto catalogue = make();
        QSignalSpy changed(catalogue.get(), &CatalogueProviders::searchQueryChanged);
        catalogue->setSearchQuery(u"jazz"_qs);
        catalogue->setSearchQuery(u"jazz"_qs);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(server.requests().size(), 0);
    }
};

// Provides the event loop that the waits above depend on, without a graphical application.
QTEST_GUILESS_MAIN(TestCatalogueProviders)
#include "tst_catalogue_providers.moc"
