// The user's own stations: one load at a time, changes that need a signed-in user, failures that reach
// the caller, and the edit session's one id.
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/StationEditSession.h"
#include "services/MyStationsApi.h"

#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {
// The matching test depends on these values: its filters are compared with the tags, the country
// and the stream URL. The id is free text and need not be a UUID.
RadioStation station(const QString &id, const QString &name = u"Mine"_qs)
{
    RadioStation s;
    s.stationUuid = id;
    s.name = name;
    s.url = u"http://127.0.0.1:9/live"_qs;
    s.tags = u"Jazz,Blues"_qs;
    s.country = u"Österreich"_qs;
    return s;
}
} // namespace

class TestMyStations : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<QString> token;
    int user = 0;

    // Both callbacks read `token` when they are called, not when the notifier is made. That lets a
    // test sign out in the middle and go on with the same notifier.
    std::unique_ptr<MyStationsNotifier> make()
    {
        MyStationsDependencies deps;
        deps.api = [this] {
            auto api = std::make_shared<MyStationsApi>(server.baseUrl(), nullptr);
            api->setBearerToken(token);
            return api;
        };
        deps.accessToken = [this] { return token; };
        return std::make_unique<MyStationsNotifier>(std::move(deps));
    }
    // Keeps the order in which the server recorded the requests, so puts[0] is the earlier save.
    QList<RecordedRequest> sent(const QByteArray &method) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.method == method)
                out << r;
        return out;
    }

private Q_SLOTS:
    // Routes are installed once and outlast the tests; init() clears only the recorded requests
    // and the scripted answers.
    void initTestCase()
    {
        QVERIFY(server.start());
        installCatalogueRoutes(server, {QString(), 50});
    }
    void init()
    {
        // A user of their own per test: the stand-in keeps each token's list.
        token = QStringLiteral("user-%1").arg(++user);
        // Request counts in the tests start from zero, and an answer scripted but not used by one
        // test must not reach the next.
        server.clearRequests();
        server.clearScripts();
    }

    // The second call is made while the first is still running and joins it: both tasks get a
    // list, but the server sees one GET. Once that load is over, a new call asks again, which
    // makes two.
    void loadsRunOneAtATime()
    {
        auto stations = make();
        auto first = stations->load();
        auto second = stations->load();
        QVERIFY(stations->isLoading());
        QVERIFY(stations->isLoadRunning());
        const auto loaded = await(std::move(first));
        QVERIFY(loaded && loaded->isEmpty());
        QVERIFY(await(std::move(second)).has_value());
        QCOMPARE(sent("GET").size(), 1);
        await(stations->load());
        QCOMPARE(sent("GET").size(), 2);
        QVERIFY(!stations->isLoading());
    }

    void signedOutLoadsTheEmptyListWithoutAsking()
    {
        auto stations = make();
        await(stations->add(station(u"keep"_qs)));
        QCOMPARE(stations->count(), 1);
        token.reset();
        const auto loaded = await(stations->load());
        QVERIFY(loaded && loaded->isEmpty());
        QCOMPARE(stations->count(), 0);
        QVERIFY(!stations->hasError());
        // The add's PUT goes to a path that ends in the station's id, so it is not counted here.
        QCOMPARE(server.requestsTo("/api/my-stations").size(), 1); // only the reload after the add
    }

    void changesWhileSignedOutFailAndSendNothing()
    {
        auto stations = make();
        await(stations->add(station(u"s1"_qs)));
        // Drops the requests of the add above, so the zero below speaks for the three refused
        // changes alone.
        server.clearRequests();
        token.reset();
        for (const QString &text : {failureOf(stations->add(station(u"s2"_qs))), failureOf(stations->update(station(u"s1"_qs))),
                                    failureOf(stations->remove(u"s1"_qs))})
            QCOMPARE(text, u"Sign in to keep your own stations."_qs);
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(stations->count(), 1); // the list stays as it was
    }

    // The id in the path is the catalogue's own, so saving makes no new one. `version` and `city`
    // are not set on this station and are left out of the body. The version found afterwards can
    // only come from the reload that follows the PUT.
    void savingACatalogueStationStoresItUnderItsOwnId()
    {
        auto stations = make();
        RadioStation catalogue = station(u"96062a7b-0601-11e8-ae97-52543be04c81"_qs, u"Ö1"_qs);
        await(stations->add(catalogue));
        const auto puts = sent("PUT");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().path, QByteArray("/api/my-stations/96062a7b-0601-11e8-ae97-52543be04c81"));
        QVERIFY(!puts.first().body.contains("version"));
        QVERIFY(!puts.first().body.contains("\"city\""));
        QCOMPARE(sent("GET").size(), 1); // reloaded
        const auto mine = stations->find(catalogue.stationUuid);
        QVERIFY(mine);
        QVERIFY(mine->version.has_value()); // set by the server
        QCOMPARE(mine->name, u"Ö1"_qs);
    }

    void aSaveDuringALoadEndsWithTheSavedList()
    {
        auto stations = make();
        // The running load read the list before the save; its answer comes after the save's.
        StandinResponse before = StandinResponse::json("[]");
        before.delay = std::chrono::milliseconds(300);
        // The script serves one request. The early load gets this outdated empty list after 300
        // ms, while the reload after the save gets the server's real one.
        server.script("GET", "/api/my-stations", before);
        auto early = stations->load();
        // Waits until the early GET has reached the server. Saving sooner could let the wrong
        // request take the scripted answer.
        QTRY_COMPARE(sent("GET").size(), 1);
        await(stations->add(station(u"late"_qs)));
        QVERIFY(stations->find(u"late"_qs));
        // The save starts a load of its own and does not join the running one, whose list was read
        // before the save.
        QCOMPARE(sent("GET").size(), 2);
        QVERIFY(await(std::move(early)).has_value());
        // The early load still completes for its caller, but its empty list must not replace the
        // newer one.
        QCOMPARE(stations->count(), 1);
    }

    // A change is a request followed by a reload. When the request fails, the caller gets the
    // error and the reload is left out, hence no GET after either failure. The text holds the HTTP
    // status and not the server's message "full".
    void aFailedChangeReachesTheCallerAndSkipsTheReload()
    {
        auto stations = make();
        server.script("PUT", "/api/my-stations/*", StandinResponse::json("{\"error\":\"full\"}", 507));
        QCOMPARE(failureOf(stations->add(station(u"x"_qs))), u"Exception: HTTP 507"_qs);
        QCOMPARE(sent("GET").size(), 0);
        // Deleting what is not there: the stand-in answers 404.
        QCOMPARE(failureOf(stations->remove(u"gone"_qs)), u"Exception: HTTP 404"_qs);
        QCOMPARE(sent("GET").size(), 0);
    }

    void viewActionsReportTheirOutcome()
    {
        auto stations = make();
        // A slash in the id checks the path encoding: it has to travel as %2F, or the id would
        // become two path segments.
        await(stations->add(station(u"a/b"_qs)));
        // The view's calls hand back no task, so their outcome is read from signals. In
        // actionFailed, argument 0 is the action, 2 the error text and 3 whether signing in would
        // help.
        QSignalSpy done(stations.get(), &MyStationsNotifier::actionDone);
        QSignalSpy failed(stations.get(), &MyStationsNotifier::actionFailed);

        stations->deleteStation(u"missing"_qs);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), u"delete"_qs);
        QCOMPARE(failed.first().at(2).toString(), u"Exception: HTTP 404"_qs);
        QCOMPARE(failed.first().at(3).toBool(), false);

        stations->deleteStation(u"a/b"_qs);
        QTRY_COMPARE(done.size(), 1);
        // The DELETE is the last request but one, because the reload's GET comes after it.
        QCOMPARE(server.requests().at(server.requests().size() - 2).path, QByteArray("/api/my-stations/a%2Fb"));
        QCOMPARE(stations->count(), 0);

        token.reset();
        stations->save(QVariant::fromValue(station(u"n"_qs)));
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failed.last().at(3).toBool(), true); // the view offers signing in
    }

    // The answer is a 200 whose body is not JSON. load() still finishes normally, with an empty
    // optional, and the error stays in the notifier's state; the next load that succeeds clears
    // it.
    void aFailedLoadIsTheStatesErrorNotTheCallers()
    {
        auto stations = make();
        server.script("GET", "/api/my-stations", StandinResponse::text("<html>", 200, "text/html"));
        QVERIFY(!await(stations->load()));
        QVERIFY(stations->hasError());
        QVERIFY(stations->errorText().startsWith(u"FormatException"_qs));
        QCOMPARE(await(stations->load())->size(), 0);
        QVERIFY(!stations->hasError());
    }

    // A filter matches as a part of a field, whatever the case, and that holds for the umlaut too.
    // It is compared as typed: "blues " with its space is not found in "Jazz,Blues".
    void matches_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("tag, other case") << u"jazz"_qs << true;
        QTest::newRow("country with umlaut") << u"österr"_qs << true;
        QTest::newRow("stream URL") << u"127.0.0.1:9"_qs << true;
        QTest::newRow("not trimmed") << u"blues "_qs << false;
        QTest::newRow("nothing alike") << u"rock"_qs << false;
    }
    void matches()
    {
        QFETCH(QString, filter);
        QFETCH(bool, matches);
        QCOMPARE(MyStationsNotifier::matches(station(u"s"_qs), filter), matches);
    }

    // A retried "Add Station" stores the same station, not a second one.
    void aNewStationKeepsOneIdForTheWholeSession()
    {
        auto stations = make();
        // No station given means a new one. The session settles its id when it is built, before
        // anything is saved.
        StationEditSession session(stations.get(), std::nullopt);
        QVERIFY(!session.editing());
        QVERIFY(!QUuid::fromString(session.stationId()).isNull());
        StationEditSession::Fields f;
        f.name = u"  Nova "_qs;
        f.url = u" http://127.0.0.1:9/nova "_qs;
        // "128k" is not a plain number and is stored as 0, where " 96 " in the editing test is
        // read as 96.
        f.bitrate = u"128k"_qs;

        // Fails the first save only; the second one reaches the normal route.
        server.script("PUT", "/api/my-stations/*", StandinResponse::json("{}", 503));
        QCOMPARE(failureOf(session.save(f)), u"Exception: HTTP 503"_qs);
        await(session.save(f));
        const auto puts = sent("PUT");
        QCOMPARE(puts.size(), 2);
        // Both attempts go to the same path, so the retry writes the same entry and the list ends
        // with one station.
        QCOMPARE(puts[0].path, puts[1].path);
        QCOMPARE(stations->count(), 1);
        const RadioStation stored = stations->state().stations.first();
        QCOMPARE(stored.stationUuid, session.stationId());
        QCOMPARE(stored.name, u"Nova"_qs);
        QCOMPARE(stored.bitrate, 0);
        QVERIFY(stored.urlResolved.isEmpty());

        // Another visit of the screen is another station.
        StationEditSession next(stations.get(), std::nullopt);
        QVERIFY(next.stationId() != session.stationId());
    }

    void editingKeepsIdentityAndDropsTheOldResolvedUrl()
    {
        auto stations = make();
        RadioStation original = station(u"mine-1"_qs);
        original.urlResolved = u"http://127.0.0.1:9/old-resolved"_qs;
        original.city = u"Wien"_qs;
        original.version = u"7"_qs;
        StationEditSession session(stations.get(), original);
        QVERIFY(session.editing());
        QCOMPARE(session.stationId(), u"mine-1"_qs);
        StationEditSession::Fields f;
        f.name = u"Renamed"_qs;
        f.url = u"http://127.0.0.1:9/new"_qs;
        f.bitrate = u" 96 "_qs;
        // build() puts the station together without sending it. The form has no city or version,
        // so both come from the original. The resolved URL becomes the new URL, since the old one
        // belonged to the address that was replaced.
        const RadioStation edited = session.build(f);
        QCOMPARE(edited.urlResolved, u"http://127.0.0.1:9/new"_qs);
        QCOMPARE(edited.city, u"Wien"_qs);
        QCOMPARE(edited.version, std::optional<QString>(u"7"_qs));
        QCOMPARE(edited.bitrate, 96);
    }

    // submit() reports by signal. saveFailed carries the text to show and a flag that is true here
    // because signing in would help.
    void submittingWhileSignedOutKeepsTheForm()
    {
        auto stations = make();
        token.reset();
        StationEditSession session(stations.get(), std::nullopt);
        QSignalSpy saved(&session, &StationEditSession::saved);
        QSignalSpy failed(&session, &StationEditSession::saveFailed);
        QVariantMap fields{{u"name"_qs, u"N"_qs}, {u"url"_qs, u"http://127.0.0.1:9/n"_qs}};
        session.submit(fields);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), u"Save failed: Sign in to keep your own stations."_qs);
        QVERIFY(failed.first().at(1).toBool());
        QCOMPARE(saved.size(), 0);
        // Saving is over after the failure too, so the form can be sent again once the user has
        // signed in.
        QVERIFY(!session.saving());
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMyStations)
#include "tst_my_stations.moc"
