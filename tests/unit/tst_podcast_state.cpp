// The podcast state: the subscriptions (one shared load, changes that end on the changed list, failures
// that reach the caller, the list kept readable during a reload) and the podcast values and lists
// (signed-out progress, the later of two progress elements, the directory search's minimum, the chart's
// category, a fresh start on a new token).
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/PodcastApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {
// Each id becomes one object with a derived title: "a" gives {"show_id":"a","title":"Show a"}. An
// empty list gives "[]", so the same helper also serves the answer for no subscriptions.
QByteArray showList(const QStringList &ids)
{
    QJsonArray out;
    for (const QString &id : ids)
        out.append(QJsonObject{{QStringLiteral("show_id"), id}, {QStringLiteral("title"), u"Show "_qs + id}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Keeps the order of the shows, so comparing the result with a QStringList checks the order as
// well as the members.
QStringList idsOf(const QList<Podcast> &shows)
{
    QStringList out;
    for (const Podcast &show : shows)
        out << show.showId;
    return out;
}

// Works on its own copy of the response and only adds the delay. The tests use it to hold a load
// open long enough to look at the state, or to make a change, while the answer is still on its
// way.
StandinResponse later(StandinResponse response, std::chrono::milliseconds delay)
{
    response.delay = delay;
    return response;
}

using Change = std::function<QCoro::Task<void>(SubscriptionsNotifier &, QString)>;
} // namespace
// QTest::addColumn and QFETCH need Change to be a known metatype. The macro specialises a Qt
// template, so it has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Change)

class TestPodcastState : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Empty means signed out. The providers see it through their accessToken callback and api()
    // reads it for each new client, so a test can sign out in the middle by resetting it, without
    // building the holder again.
    std::optional<QString> token;
    // The server's subscriptions: show ids in the order they were added.
    QStringList subscribed;

    // Builds a new client on each call and gives it the token held at that moment.
    std::shared_ptr<PodcastApi> api()
    {
        auto a = std::make_shared<PodcastApi>(server.baseUrl(), nullptr);
        a->setBearerToken(token);
        return a;
    }
    // The callbacks capture this, so the notifier must not outlive the test object. Each test
    // keeps it in a local unique_ptr, which also gives every test a notifier with no state from
    // the one before.
    std::unique_ptr<SubscriptionsNotifier> makeSubscriptions()
    {
        SubscriptionsDependencies deps;
        deps.api = [this] { return api(); };
        deps.accessToken = [this] { return token; };
        return std::make_unique<SubscriptionsNotifier>(std::move(deps));
    }
    std::unique_ptr<PodcastProviders> makeProviders()
    {
        PodcastDependencies deps;
        deps.api = [this] { return api(); };
        deps.accessToken = [this] { return token; };
        return std::make_unique<PodcastProviders>(std::move(deps));
    }
    // Counts by method as well as path, because loading and subscribing share one path: after a
    // successful subscribe it holds both a POST and a GET. The comparison adds 1 for a match and 0
    // otherwise.
    qsizetype sent(const QByteArray &method, const QByteArray &path) const
    {
        qsizetype n = 0;
        for (const RecordedRequest &r : server.requestsTo(path))
            n += r.method == method;
        return n;
    }
    void setSubscribed(const QStringList &ids)
    {
        // The route handlers read and change the list under this same mutex, so a test must go
        // through this method and not assign to the field directly.
        QMutexLocker lock(&server.dataMutex());
        subscribed = ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Later routes win: the lists without data of their own first.
        server.route("GET", "/api/podcasts/*", [](const RecordedRequest &) { return StandinResponse::json("[]"); });
        // Answers with the list as it is when the request is handled, so a reload after a POST or
        // DELETE sees that change.
        server.route("GET", "/api/podcasts/subscriptions", [this](const RecordedRequest &) {
            QMutexLocker lock(&server.dataMutex());
            return StandinResponse::json(showList(subscribed));
        });
        // Subscribing twice is no error: an id already present leaves the list and its order as
        // they are, and the answer is still 204.
        server.route("POST", "/api/podcasts/subscriptions", [this](const RecordedRequest &r) {
            const QString id = json::parseObject(r.body).value(u"show_id"_qs).toString();
            QMutexLocker lock(&server.dataMutex());
            if (!subscribed.contains(id))
                subscribed << id;
            return StandinResponse::empty(204);
        });
        // The id is what follows the last slash, decoded afterwards, so an id with a slash of its
        // own survives: "x%2Fy" is cut out whole and becomes "x/y". removeAll returns how many
        // entries went, and 0 turns into the 404 that viewChangesReportTheirOutcome relies on.
        server.route("DELETE", "/api/podcasts/subscriptions/*", [this](const RecordedRequest &r) {
            const QString id = QUrl::fromPercentEncoding(r.path.mid(r.path.lastIndexOf('/') + 1));
            QMutexLocker lock(&server.dataMutex());
            return subscribed.removeAll(id) ? StandinResponse::empty(204) : StandinResponse::json("{}", 404);
        });
        // Adds the same show whatever feed the body names, so that the reload after addFeed finds
        // "fed" in the list.
        server.route("POST", "/api/podcasts/feeds", [this](const RecordedRequest &) {
            QMutexLocker lock(&server.dataMutex());
            subscribed << u"fed"_qs;
            return StandinResponse::json("{\"show_id\":\"fed\",\"title\":\"Fed\"}");
        });
        server.route("POST", "/api/podcasts/import-opml",
                     [](const RecordedRequest &) { return StandinResponse::json("{\"added\":3,\"failed\":0}"); });
        // The catalogue holds 120 shows, read in pages.
        server.route("GET", "/api/podcasts/shows", [](const RecordedRequest &r) {
            // A request without a limit counts as limit 0 and gets an empty page, so a client that
            // forgot to send one would fail the paging tests.
            const int limit = r.queryValue(u"limit"_qs).value_or(u"0"_qs).toInt();
            const int offset = r.queryValue(u"offset"_qs).value_or(u"0"_qs).toInt();
            QStringList ids;
            // The upper bound is cut at 120: offset 50 with limit 50 gives ids 50 to 99, offset
            // 100 gives only the 20 ids 100 to 119, and an offset of 120 or more gives an empty
            // list.
            for (int i = offset; i < qMin(offset + limit, 120); ++i)
                ids << QString::number(i);
            return StandinResponse::json(showList(ids));
        });
    }
    // Qt Test runs this before each test function and each data row. The server is shared by the
    // whole class, so the request log and any leftover scripted answers must go, or the counts and
    // answers of one test would leak into the next.
    void init()
    {
        token = u"tok"_qs;
        setSubscribed({});
        server.clearRequests();
        server.clearScripts();
    }

    // ---- subscriptions

    void loadsRunOneAtATime()
    {
        setSubscribed({u"a"_qs, u"b"_qs});
        auto subs = makeSubscriptions();
        // Both loads start before either is awaited, so the second call meets one that is still
        // running. It must join that load, which shows as a single GET and two equal answers.
        auto first = subs->load();
        auto second = subs->load();
        QVERIFY(subs->isLoading());
        const auto one = await(std::move(first));
        const auto two = await(std::move(second));
        QVERIFY(one && two);
        QCOMPARE(idsOf(*one), QStringList({u"a"_qs, u"b"_qs}));
        QCOMPARE(idsOf(*two), idsOf(*one));
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 1);
        // Once it has ended, the next load asks again.
        await(subs->load());
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 2);
    }

    void signedOutLoadIsEmptyWithoutAsking()
    {
        // A list is loaded while signed in first, so the later checks prove that signing out drops
        // a list that was really there, and not just that a new notifier starts empty.
        setSubscribed({u"a"_qs});
        auto subs = makeSubscriptions();
        await(subs->load());
        QVERIFY(subs->isSubscribed(u"a"_qs));
        token.reset();
        const auto loaded = await(subs->load());
        // The result holds a value, and that value is an empty list. This is how a signed-out load
        // differs from a failed one, whose result tests as false.
        QVERIFY(loaded && loaded->isEmpty());
        QCOMPARE(subs->count(), 0);
        QVERIFY(!subs->isSubscribed(u"a"_qs));
        QVERIFY(!subs->isLoading() && !subs->hasError());
        // The one request is the signed-in load from the start of the test; the signed-out load
        // added none.
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 1);
    }

    // A load that read the list before the change answers after it: the holder must not end on it.
    void aChangeDuringALoadEndsOnTheChangedList_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("subscribe") << Change([](SubscriptionsNotifier &s, QString id) { return s.subscribe(id); })
                                   << QStringList{u"a"_qs} << QStringList{u"a"_qs, u"x"_qs};
        QTest::newRow("unsubscribe") << Change([](SubscriptionsNotifier &s, QString id) { return s.unsubscribe(id); })
                                     << QStringList{u"a"_qs, u"x"_qs} << QStringList{u"a"_qs};
    }
    void aChangeDuringALoadEndsOnTheChangedList()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        setSubscribed(before);
        auto subs = makeSubscriptions();
        // The scripted answer carries the old list and arrives 400 ms late. The reload that
        // follows the change is answered by the normal route, with the changed list, and so
        // overtakes it.
        server.script("GET", "/api/podcasts/subscriptions",
                      later(StandinResponse::json(showList(before)), 400ms));
        auto stale = subs->load();
        // The change may only start once the server has the load's request. Otherwise the change
        // could arrive first, and the load would no longer be the stale one this test is about.
        QVERIFY(server.waitForRequests(1));
        await(change(*subs, u"x"_qs));
        QCOMPARE(idsOf(subs->state().shows), after);
        QCOMPARE(subs->isSubscribed(u"x"_qs), after.contains(u"x"_qs));
        QVERIFY(!subs->isLoading());
        // One GET is the stale load and the other is the reload made by the change. Joining the
        // change's reload to the running load would leave just one, and the old list.
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 2);
        QCOMPARE(idsOf(*await(std::move(stale))), before); // the stale load's own caller still gets its answer
        // Checked again because the stale answer has arrived only now, and it must not overwrite
        // the newer list.
        QCOMPARE(idsOf(subs->state().shows), after);
    }

    void aReloadKeepsTheListReadable()
    {
        setSubscribed({u"a"_qs, u"b"_qs});
        auto subs = makeSubscriptions();
        await(subs->load());
        // The spy is created after the first load has ended, so it counts only the state changes
        // of the reload.
        QSignalSpy changes(subs.get(), &SubscriptionsNotifier::stateChanged);
        server.script("GET", "/api/podcasts/subscriptions", later(StandinResponse::json(showList({u"a"_qs})), 300ms));
        auto reload = subs->load();
        // While the delayed answer is pending the state is loading, yet it still serves the old
        // list of two. "b" disappears only when the new answer, which holds just "a", is in.
        QVERIFY(subs->isLoading());
        QVERIFY(subs->isSubscribed(u"b"_qs));
        QCOMPARE(subs->count(), 2);
        await(std::move(reload));
        QVERIFY(!subs->isLoading());
        QVERIFY(subs->isSubscribed(u"a"_qs));
        QVERIFY(!subs->isSubscribed(u"b"_qs));
        QCOMPARE(changes.size(), 2); // loading, then the answer
    }

    void aFailedLoadIsTheStatesErrorNotTheCallers()
    {
        setSubscribed({u"a"_qs});
        auto subs = makeSubscriptions();
        await(subs->load());
        server.script("GET", "/api/podcasts/subscriptions", StandinResponse::json("{}", 500));
        // The failed load does not throw: the await returns a result that tests as false, and the
        // HTTP status is found in the notifier's errorText. The list loaded before is dropped too.
        QVERIFY(!await(subs->load()));
        QCOMPARE(subs->errorText(), u"Exception: HTTP 500"_qs);
        QVERIFY(!subs->isSubscribed(u"a"_qs));
        QCOMPARE(subs->count(), 0);
        // The next load tries again, and a reload after an error shows no list from before it.
        server.script("GET", "/api/podcasts/subscriptions", later(StandinResponse::json(showList({u"a"_qs})), 200ms));
        // The 200 ms delay leaves time to see the state in between: loading, with the error
        // already cleared and the count still 0.
        auto retry = subs->load();
        QVERIFY(subs->isLoading() && !subs->hasError() && subs->count() == 0);
        QVERIFY(await(std::move(retry)));
        QVERIFY(subs->isSubscribed(u"a"_qs));
    }

    // The screen shows these failures in a snack bar, so they must reach the caller, with no reload.
    void failedChangesReachTheCaller_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Change>("change");
        QTest::newRow("subscribe") << QByteArray("POST") << QByteArray("/api/podcasts/subscriptions")
                                   << Change([](SubscriptionsNotifier &s, QString id) { return s.subscribe(id); });
        QTest::newRow("unsubscribe") << QByteArray("DELETE") << QByteArray("/api/podcasts/subscriptions/*")
                                     << Change([](SubscriptionsNotifier &s, QString id) { return s.unsubscribe(id); });
        QTest::newRow("add a feed") << QByteArray("POST") << QByteArray("/api/podcasts/feeds")
                                    << Change([](SubscriptionsNotifier &s, QString) -> QCoro::Task<void> {
                                           // addFeed yields a Podcast while Change needs a task
                                           // without a value, so this coroutine awaits it and
                                           // drops the result. An exception passes through the
                                           // co_await to the caller. The notifier is taken by
                                           // reference and must live until the task ends.
                                           auto pending = s.addFeed(u"https://127.0.0.1:9/f"_qs);
                                           co_await std::move(pending);
                                       });
        QTest::newRow("import") << QByteArray("POST") << QByteArray("/api/podcasts/import-opml")
                                << Change([](SubscriptionsNotifier &s, QString) -> QCoro::Task<void> {
                                       // The same wrapping as for addFeed: the JSON answer is
                                       // dropped and a failure still comes through.
                                       auto pending = s.importOpml(u"<opml/>"_qs);
                                       co_await std::move(pending);
                                   });
    }
    void failedChangesReachTheCaller()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(Change, change);
        // With "x" in the list the DELETE would succeed by the normal route, so the failure seen
        // below can come only from the scripted 503.
        setSubscribed({u"x"_qs});
        auto subs = makeSubscriptions();
        server.script(method, path, StandinResponse::json("{\"error\":\"down\"}", 503));
        QCOMPARE(failureOf(change(*subs, u"x"_qs)), u"Exception: HTTP 503"_qs);
        // No GET at all: nothing was loaded beforehand, and a failed change must not start a
        // reload.
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 0);
    }

    void viewChangesReportTheirOutcome()
    {
        auto subs = makeSubscriptions();
        QSignalSpy done(subs.get(), &SubscriptionsNotifier::actionDone);
        QSignalSpy failed(subs.get(), &SubscriptionsNotifier::actionFailed);
        // This call hands back no task to await; the outcome arrives as a signal, hence the QTRY
        // checks. The slash in the id tests that it travels intact through the request and the
        // reloaded list.
        subs->setSubscribed(u"x/y"_qs, true);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done[0], (QVariantList{u"subscribe"_qs, u"x/y"_qs}));
        // By the time actionDone is seen the reload is in as well, so a view may read the new
        // state when it gets the signal.
        QVERIFY(subs->isSubscribed(u"x/y"_qs));
        // The id was never subscribed, so the server answers 404. The signal carries the action,
        // the id and the error text, in that order.
        subs->setSubscribed(u"missing"_qs, false);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0], (QVariantList{u"unsubscribe"_qs, u"missing"_qs, u"Exception: HTTP 404"_qs}));
    }

    void signedOut()
    {
        token.reset();
        auto subs = makeSubscriptions();
        // Signed out, subscribe and unsubscribe end quietly, while addFeed and importOpml fail
        // with "not signed in": they owe their caller a result and have none to give. None of the
        // four sends a request.
        await(subs->subscribe(u"x"_qs));
        await(subs->unsubscribe(u"x"_qs));
        QCOMPARE(failureOf(subs->addFeed(u"https://127.0.0.1:9/f"_qs)), u"Exception: not signed in"_qs);
        QCOMPARE(failureOf(subs->importOpml(u"<opml/>"_qs)), u"Exception: not signed in"_qs);
        QCOMPARE(server.requests().size(), 0);
    }

    void addingAndImportingReload()
    {
        auto subs = makeSubscriptions();
        const Podcast show = await(subs->addFeed(u"https://127.0.0.1:9/f"_qs, u"index"_qs));
        QCOMPARE(show.showId, u"fed"_qs);
        // The optional second argument is sent as the "source" field, which comes last in the
        // compact JSON body.
        QVERIFY(server.requestsTo("/api/podcasts/feeds").first().body.endsWith("\"source\":\"index\"}"));
        QVERIFY(subs->isSubscribed(u"fed"_qs));
        const QJsonObject answer = await(subs->importOpml(u"<opml/>"_qs));
        QCOMPARE(answer.value(u"added"_qs).toInt(), 3);
        // One reload follows addFeed and one follows importOpml; no load was asked for directly.
        QCOMPARE(sent("GET", "/api/podcasts/subscriptions"), 2);
    }

    // ---- values and lists

    void progressSignedOutIsEmptyWithoutAsking()
    {
        token.reset();
        auto podcasts = makeProviders();
        std::unique_ptr<FamilyWatch> watch(podcasts->progress().watch(u"s1"_qs));
        auto *progress = podcasts->progress().entry(u"s1"_qs);
        QTRY_VERIFY(!progress->isLoading());
        QVERIFY(progress->value() && progress->value()->isEmpty());
        // Gives a request sent by mistake time to reach the server before the count is checked.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    void progressKeepsTheLaterOfTwoElements()
    {
        // The show id "s 1" contains a space, so the script matches only if the id is
        // percent-encoded in the path. Of the three elements two are for "e1": the map ends with 2
        // entries, and "e1" has position 99, not 10.
        server.script("GET", "/api/podcasts/shows/s%201/progress",
                      StandinResponse::json("[{\"episode_id\":\"e1\",\"position_seconds\":10},"
                                            "{\"episode_id\":\"e2\",\"position_seconds\":20,\"completed\":true},"
                                            "{\"episode_id\":\"e1\",\"position_seconds\":99}]"));
        auto podcasts = makeProviders();
        std::unique_ptr<FamilyWatch> watch(podcasts->progress().watch(u"s 1"_qs));
        auto *progress = podcasts->progress().entry(u"s 1"_qs);
        QTRY_VERIFY(!progress->isLoading());
        QVERIFY(progress->value());
        const auto &map = *progress->value();
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(u"e1"_qs).positionSeconds, qint64(99));
        QVERIFY(map.value(u"e2"_qs).completed);
        QCOMPARE(server.requests().first().header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
    }

    // Progress and preview keep a failure as their error; the chart, the categories and the search
    // show the empty list.
    void failuresOfValues()
    {
        // The -1 keeps this answer in place for all five requests below, where other scripts here
        // serve a single one. init() clears it before the next test.
        server.script("GET", "/api/podcasts/*", StandinResponse::json("{}", 502), -1);
        auto podcasts = makeProviders();
        std::unique_ptr<FamilyWatch> a(podcasts->progress().watch(u"s"_qs));
        std::unique_ptr<FamilyWatch> b(podcasts->preview().watch(u"https://127.0.0.1:9/f"_qs));
        std::unique_ptr<FamilyWatch> c(podcasts->categories().watch(PodcastProviders::kOnly));
        std::unique_ptr<FamilyWatch> d(podcasts->trending().watch(PodcastProviders::kOnly));
        // Set before discover is watched, and longer than the search's minimum. With a shorter
        // text the search would send nothing and the count of five would not be reached.
        podcasts->setSearchText(u"news"_qs);
        std::unique_ptr<FamilyWatch> e(podcasts->discover().watch(PodcastProviders::kOnly));
        QTRY_COMPARE(server.requests().size(), 5);
        for (FamilyWatch *w : {a.get(), b.get()}) {
            // The entries hold different value types, so they are checked through their common
            // base class.
            auto *value = qobject_cast<FutureValueBase *>(w->entry());
            QTRY_VERIFY(!value->isLoading());
            QCOMPARE(value->errorText(), u"Exception: HTTP 502"_qs);
        }
        for (FamilyWatch *w : {c.get(), d.get(), e.get()}) {
            auto *value = qobject_cast<FutureValueBase *>(w->entry());
            QTRY_VERIFY(!value->isLoading());
            QVERIFY(!value->hasError());
            QCOMPARE(value->variant().toList().size(), 0);
        }
    }

    void discoverNeedsThreeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one") << u"a"_qs << 0;
        QTest::newRow("two") << u"ab"_qs << 0;
        QTest::newRow("three") << u"abc"_qs << 1;
        // Three characters count as three whatever the script, and the text must come back
        // unchanged from the query, which also checks its encoding.
        QTest::newRow("three, not Latin") << u"日本語"_qs << 1;
    }
    void discoverNeedsThreeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, requests);
        auto podcasts = makeProviders();
        podcasts->setSearchText(text);
        std::unique_ptr<FamilyWatch> watch(podcasts->discover().watch(PodcastProviders::kOnly));
        auto *found = podcasts->discover().entry(PodcastProviders::kOnly);
        // Loading must end for the short texts too, although no request is sent for them.
        QTRY_VERIFY(!found->isLoading());
        QTest::qWait(50);
        QCOMPARE(int(server.requestsTo("/api/podcasts/discover").size()), requests);
        if (requests)
            QCOMPARE(server.requests().first().queryValue(u"q"_qs).value_or(QString()), text);
    }

    // The search text and the chart's category are the values' inputs: each change asks again.
    void inputsRecompute()
    {
        auto podcasts = makeProviders();
        std::unique_ptr<FamilyWatch> found(podcasts->discover().watch(PodcastProviders::kOnly));
        std::unique_ptr<FamilyWatch> chart(podcasts->trending().watch(PodcastProviders::kOnly));
        QSignalSpy foundChanged(found.get(), &FamilyWatch::entryChanged);
        // The first chart request must be out before the category changes, so that it is counted
        // as the request without a category.
        QTRY_COMPARE(server.requestsTo("/api/podcasts/trending").size(), 1);
        // The search is empty at first and sends nothing; "jaz" and "jazz" send one request each,
        // and "ja" is too short. That makes 2 requests but 3 changes of the entry, the last of
        // them to an empty list.
        for (const QString &text : {u"jaz"_qs, u"jazz"_qs, u"ja"_qs})
            podcasts->setSearchText(text);
        podcasts->setTrendingCategory(u"Arts"_qs);
        // Setting the same category again changes nothing and sends nothing. The three chart
        // requests are the first one, the one for "Arts" and the one after the category is
        // cleared.
        podcasts->setTrendingCategory(u"Arts"_qs);
        podcasts->setTrendingCategory(QString());
        QTRY_COMPARE(server.requestsTo("/api/podcasts/trending").size(), 3);
        QStringList charts;
        for (const RecordedRequest &r : server.requestsTo("/api/podcasts/trending"))
            charts << QString::fromLatin1(r.target);
        // Sorted because the order in which the requests arrive is not what is tested.
        charts.sort();
        QCOMPARE(charts, (QStringList{u"/api/podcasts/trending?limit=10"_qs, u"/api/podcasts/trending?limit=10"_qs,
                                      u"/api/podcasts/trending?limit=10&cat=Arts"_qs}));
        QTRY_COMPARE(server.requestsTo("/api/podcasts/discover").size(), 2);
        QCOMPARE(foundChanged.size(), 3);
        QCOMPARE(podcasts->discover().entry(PodcastProviders::kOnly)->value()->size(), 0);
    }

    void showsArePagedByQuery()
    {
        auto podcasts = makeProviders();
        std::unique_ptr<FamilyWatch> all(podcasts->shows().watch(QString()));
        std::unique_ptr<FamilyWatch> jazz(podcasts->shows().watch(u"jazz"_qs));
        auto *list = all->entryAs<PagedListController>();
        QTRY_VERIFY(!list->isLoading());
        // Only the unfiltered list loads a second page, so there are three requests: offsets 0 and
        // 50 without a query, and offset 0 for "jazz".
        list->loadMore();
        QTRY_COMPARE(list->count(), 100);
        QTRY_COMPARE(server.requests().size(), 3);
        QStringList targets;
        for (const RecordedRequest &r : server.requestsTo("/api/podcasts/shows"))
            targets << QString::fromLatin1(r.target);
        targets.sort();
        QCOMPARE(targets, (QStringList{u"/api/podcasts/shows?limit=50&offset=0"_qs,
                                       u"/api/podcasts/shows?limit=50&offset=0&q=jazz"_qs,
                                       u"/api/podcasts/shows?limit=50&offset=50"_qs}));
    }

    // A token refresh keeps the lists where they are; another account makes them again, from their
    // first page, and signing out empties the progress of a show.
    void anotherAccountStartsTheListsAgain()
    {
        // Declared before the container, so the directory with the preferences file is removed
        // only after the container is gone.
        QTemporaryDir dir;
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_qs));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs;
        Container container(std::move(o));
        QuillonNotifier &account = container.quillon().store();
        // The token is valid for another hour, so the session starts with one that has not
        // expired.
        account.beginSession(u"token-1"_qs, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs, u"ann"_qs);

        PodcastProviders &podcasts = container.podcasts();
        std::unique_ptr<FamilyWatch> shows(podcasts.shows().watch(QString()));
        std::unique_ptr<FamilyWatch> progress(podcasts.progress().watch(u"s1"_qs));
        auto *first = shows->entryAs<PagedListController>();
        QTRY_VERIFY(!first->isLoading());
        first->loadMore();
        QTRY_COMPARE(first->count(), 100);

        account.setThemeMode(ThemeMode::Dark); // not a token change
        QCOMPARE(shows->entry(), first);
        // Cleared before the new token is set, so the check that follows sees only requests caused
        // by the refresh.
        server.clearRequests();
        account.setOidcTokens(u"token-2"_qs, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs, u"ann"_qs);
        QCOMPARE(shows->entry(), first); // a refresh: the same list, with both pages
        QCOMPARE(first->count(), 100);
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());

        // A different user this time, not just a different token. The list must be a new object
        // that starts with its first 50 shows, although the old one had grown to 100.
        account.beginSession(u"token-3"_qs, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_qs, u"ben"_qs);
        auto *second = shows->entryAs<PagedListController>();
        QVERIFY(second && second != first);
        QTRY_VERIFY(!second->isLoading());
        QCOMPARE(second->count(), 50);
        const RecordedRequest page = server.requestsTo("/api/podcasts/shows").first();
        QCOMPARE(page.target, QByteArray("/api/podcasts/shows?limit=50&offset=0"));
        QCOMPARE(page.header("Authorization").value_or(QByteArray()), QByteArray("Bearer token-3"));
        // The progress belongs to the account too, so it is asked for again for the new user.
        QTRY_COMPARE(server.requestsTo("/api/podcasts/shows/s1/progress").size(), 1);

        server.clearRequests();
        account.setSignedOut();
        account.clearOidcTokens();
        // The entry is fetched anew after signing out instead of relying on a pointer from before.
        // Its value is present but empty, as in progressSignedOutIsEmptyWithoutAsking.
        auto *signedOut = podcasts.progress().entry(u"s1"_qs);
        QTRY_VERIFY(!signedOut->isLoading());
        QVERIFY(signedOut->value() && signedOut->value()->isEmpty());
        QTest::qWait(50);
        QCOMPARE(server.requestsTo("/api/podcasts/shows/s1/progress").size(), 0);
    }
};

// Runs the tests with a QCoreApplication: they need an event loop for signals, timers and network
// replies, but no display.
QTEST_GUILESS_MAIN(TestPodcastState)
#include "tst_podcast_state.moc"
