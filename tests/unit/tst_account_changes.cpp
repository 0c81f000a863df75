// The one rule of account changes, subsystem by subsystem, through the container that wires them and
// against the stand-in: a token refresh for the same account changes nothing a holder shows and asks
// the server for nothing again; a change of account (here a sign-out and a sign-in as somebody else)
// empties what belonged to the previous account before anything of the next one can show, and loads
// the next account's.
#include "app/Container.h"
#include "core/Async.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/admin/AdminProviders.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "quillon/providers/Quillon.h"

#include "IcecastFixture.h"
#include "StandinAdmin.h"
#include "StandinAlarms.h"
#include "StandinCatalogue.h"
#include "StandinMedia.h"
#include "StandinPodcasts.h"
#include "StandinRecordings.h"
#include "StandinRelay.h"
#include "StandinRoutes.h"
#include "StandinSchedules.h"
#include "StandinServer.h"
#include "TestAccounts.h"
#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Lets queued work and answers that are already on their way run.
void turns(std::chrono::milliseconds wait = 200ms) { QTest::qWait(int(wait.count())); }

QJsonObject recordingOf(const QString &id, const QString &title)
{
    return {{u"id"_s, id}, {u"startedAt"_s, u"2026-11-02T08:00:00.000Z"_s}, {u"trackTitle"_s, title},
            {u"source"_s, u"stream"_s}, {u"durationS"_s, 30}};
}

QJsonObject scheduleOf(const QString &id)
{
    return {{u"id"_s, id}, {u"stationuuid"_s, u"st-1"_s}, {u"stationName"_s, u"Loopback FM"_s},
            {u"startsAt"_s, QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODateWithMs)},
            {u"durationS"_s, 600}, {u"repeatDays"_s, 0}, {u"status"_s, u"pending"_s}};
}
} // namespace

class TestAccountChanges : public QObject
{
    Q_OBJECT

    StandinServer server;
    IcecastFixture icecast;
    std::optional<StandinRecordings> recordings;
    std::optional<StandinSchedules> schedules;
    QTemporaryDir dir;

    std::unique_ptr<Container> make()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir.filePath(u"prefs-%1.ini"_s.arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        o.recordingsFolder = dir.filePath(u"captures-%1"_s.arg(QString::fromLatin1(QTest::currentTestFunction())));
        return std::make_unique<Container>(std::move(o));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
        const StandinMedia media = installMediaRoutes(server);
        installPodcastRoutes(server, media);
        recordings = installRecordingRoutes(server, {media, false});
        schedules = installScheduleRoutes(server);
        installAlarmRoutes(server);
        installCatalogueRoutes(server);
        installRelayRoutes(server);
        AdminOptions admin;
        admin.administratorTokens = {u"root"_s};
        installAdminRoutes(server, admin);
        recordings->add(u"alice"_s, recordingOf(u"rec-alice"_s, u"Alice's morning show"_s));
        recordings->add(u"bob"_s, recordingOf(u"rec-bob"_s, u"Bob's evening show"_s));
        schedules->add(u"alice"_s, scheduleOf(u"sch-alice"_s));
        schedules->add(u"bob"_s, scheduleOf(u"sch-bob"_s));
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
    }

    // Fault 1: the admin console is kept across a refresh; only another account takes it away.
    void adminAccessOutlivesARefresh()
    {
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        AdminAccess &access = container->adminAccess();
        signInTestAccount(account, u"root"_s);
        QTRY_VERIFY(access.isAdmin());
        QCOMPARE(server.requestsTo("/api/admin/me").size(), 1);

        QSignalSpy changed(&access, &AdminAccess::changed);
        refreshTestAccount(account, u"root"_s, 2);
        turns();
        QCOMPARE(changed.size(), 0); // never "no", never "checking": the console stays open
        QVERIFY(access.isAdmin());
        QCOMPARE(server.requestsTo("/api/admin/me").size(), 1);

        signOutTestAccount(account);
        QVERIFY(!access.isAdmin()); // at once
        signInTestAccount(account, u"listener"_s);
        QVERIFY(!access.isAdmin());
        QTRY_VERIFY(!access.loading());
        QVERIFY(!access.isAdmin());
    }

    // Fault 2: the library loads on every sign-in, for the account signed in, without a screen asking.
    void recordingsLoadForTheAccountSignedIn()
    {
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        RecordingsLibraryNotifier &library = container->recordingsLibrary();
        await(library.load()); // the start-up load, signed out
        QCOMPARE(library.count(), 0);

        QStringList shownToBob;
        connect(&library, &RecordingsLibraryNotifier::stateChanged, this, [&] {
            if (account.user().username == u"bob"_s)
                for (const Recording &r : library.state().recordings)
                    shownToBob.append(r.id);
        });
        signInTestAccount(account, u"alice"_s);
        QTRY_COMPARE(library.count(), 1);
        QCOMPARE(library.state().recordings.first().id, u"rec-alice"_s);

        server.clearRequests();
        refreshTestAccount(account, u"alice"_s, 2);
        turns();
        QCOMPARE(server.requestsTo("/api/recordings").size(), 0);
        QCOMPARE(library.count(), 1);

        signOutTestAccount(account);
        QCOMPARE(library.count(), 0);
        signInTestAccount(account, u"bob"_s);
        QTRY_COMPARE(library.count(), 1);
        QCOMPARE(library.state().recordings.first().id, u"rec-bob"_s);
        QCOMPARE(shownToBob, QStringList{u"rec-bob"_s});
    }

    // Fault 3: an answer that arrives after a token refresh is the same account's, and is shown.
    void schedulesAnsweredAfterARefresh()
    {
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        ScheduledRecordingsNotifier &list = container->scheduledRecordings();
        signInTestAccount(account, u"alice"_s);
        StandinResponse slow = StandinResponse::json(QJsonDocument(QJsonArray{scheduleOf(u"sch-alice"_s)}).toJson());
        slow.delay = 400ms;
        server.script("GET", "/api/recordings/schedules", slow);
        list.refresh();
        QVERIFY(server.waitForRequests(1));
        refreshTestAccount(account, u"alice"_s, 2);
        QTRY_COMPARE(list.count(), 1);
        QCOMPARE(list.state().schedules.first().id, u"sch-alice"_s);

        signOutTestAccount(account);
        QCOMPARE(list.count(), 0);
        signInTestAccount(account, u"bob"_s);
        QTRY_COMPARE(list.count(), 1);
        QCOMPARE(list.state().schedules.first().id, u"sch-bob"_s);
    }

    // Fault 4: the subscriptions go with their account, before the next account's answer.
    void subscriptionsGoWithTheAccount()
    {
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        SubscriptionsNotifier &subscriptions = container->subscriptions();
        signInTestAccount(account, u"alice"_s);
        await(subscriptions.subscribe(QString::fromLatin1(DemoPodcasts::longShowId)));
        QCOMPARE(subscriptions.count(), 1);

        server.clearRequests();
        refreshTestAccount(account, u"alice"_s, 2);
        turns();
        QCOMPARE(subscriptions.count(), 1);
        QCOMPARE(server.requestsTo("/api/podcasts/subscriptions").size(), 0);

        signOutTestAccount(account);
        QCOMPARE(subscriptions.count(), 0);
        QVERIFY(!subscriptions.isSubscribed(QString::fromLatin1(DemoPodcasts::longShowId)));
        signInTestAccount(account, u"bob"_s);
        QVERIFY(!subscriptions.isSubscribed(QString::fromLatin1(DemoPodcasts::longShowId)));
        QTRY_VERIFY(!subscriptions.isLoading());
        QCOMPARE(subscriptions.count(), 0);
    }

    // Fault 5: this device's alarms are read when the holder is first used, signed out too.
    void alarmListReadAtFirstUse()
    {
        auto container = make();
        const QString saved = uR"([{"id":5000,"hour":6,"minute":30,"days":[1,2,3,4,5],"station":{"name":"Early FM"}},)"
                              uR"({"id":5002,"hour":7,"minute":15,"days":[],"station":{"name":"Late FM"}}])"_s;
        container->preferences()->setText(AlarmsNotifier::kListKey, saved);
        QCOMPARE(container->alarms().count(), 2);
        QCOMPARE(container->alarms().state().first().station.name, u"Early FM"_s);
    }

    // Fault 7: the previous account's own station or recording leaves the player at once, and nothing of
    // it reaches the next account's now-playing record; a catalogue station plays on. A refresh for the
    // same account stops nothing.
    void thePreviousAccountsItemsLeaveThePlayer_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("signOutFirst"); // else a silent sign-in brings another subject straight away
        QTest::addColumn<bool>("stays");
        for (const bool signOutFirst : {true, false}) {
            const char *how = signOutFirst ? "sign-out" : "another subject";
            QTest::addRow("own station, %s", how) << u"own"_s << signOutFirst << false;
            QTest::addRow("recording, %s", how) << u"recording"_s << signOutFirst << false;
            QTest::addRow("catalogue station, %s", how) << u"catalogue"_s << signOutFirst << true;
        }
    }
    void thePreviousAccountsItemsLeaveThePlayer()
    {
        QFETCH(QString, item);
        QFETCH(bool, signOutFirst);
        QFETCH(bool, stays);
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        AudioNotifier &audio = container->audioPlayer();
        signInTestAccount(account, u"alice"_s);
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
        if (!icecast.isRunning()) {
            QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
            QVERIFY2(icecast.startMp3Mount(u"/live"_s), qPrintable(icecast.lastError()));
        }
        const QString stream = icecast.mountUrl(u"/live"_s).toString();
        if (item == u"recording") {
            RecordingsLibraryNotifier &library = container->recordingsLibrary();
            await(library.load());
            QCOMPARE(library.count(), 1);
            const Recording mine = library.state().recordings.first();
            audio.playRecording(mine, *audio.recordingAudioUrl(mine));
        } else {
            RadioStation s;
            s.stationUuid = item == u"own" ? u"alice-own"_s : u"catalogue-1"_s;
            s.name = item == u"own" ? u"Alice FM"_s : u"Loopback FM"_s;
            s.url = stream;
            if (item == u"own") {
                await(container->myStations().add(s));
                QVERIFY(container->myStations().find(s.stationUuid));
                s = *container->myStations().find(s.stationUuid);
                QVERIFY(s.version); // as the user's stations come from the server
            }
            audio.playStation(s);
        }
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::playing, 15000);

        refreshTestAccount(account, u"alice"_s, 2);
        turns();
        QCOMPARE(audio.state().status, PlayStatus::playing);
        QVERIFY(audio.state().isActive());

        server.clearRequests();
        if (signOutFirst) {
            signOutTestAccount(account);
            signInTestAccount(account, u"bob"_s);
        } else {
            account.setOidcTokens(testToken(u"bob"_s), QDateTime::currentDateTime().addSecs(3600), u"refresh-bob"_s,
                                  u"bob"_s);
        }
        // Before anything else runs: nothing of it on screen for the next account.
        QCOMPARE(audio.state().isActive(), stays);
        turns(500ms);
        QCOMPARE(audio.state().isActive(), stays);
        if (!stays) {
            QCOMPARE(audio.state().status, PlayStatus::stopped);
            QVERIFY(audio.player().state() != AudioEngine::State::Playing);
        }
        // A report the first account sent just before the change may still arrive; none goes out under
        // the next account.
        const QByteArray asNext = "Bearer " + testToken(u"bob"_s).toUtf8();
        for (const RecordedRequest &report : server.requestsTo("/api/podcasts/now-playing"))
            QVERIFY2(report.header("Authorization") != asNext, report.body.constData());
        await(audio.stop());
    }

    // Fault 6: keyed lists are kept across a refresh and made again for another account.
    void familiesFollowTheAccountNotTheToken()
    {
        auto container = make();
        QuillonNotifier &account = container->quillon().store();
        signInTestAccount(account, u"root"_s);
        PodcastProviders &podcasts = container->podcasts();
        std::unique_ptr<FamilyWatch> shows(podcasts.shows().watch(QString()));
        std::unique_ptr<FamilyWatch> episodes(podcasts.episodes().watch(QString::fromLatin1(DemoPodcasts::longShowId)));
        std::unique_ptr<FamilyWatch> queue(container->admin().candidateQueue().watch(CandidateQueueKey{u"held"_s, {}}));
        // A search sends the token it was made with on every page.
        std::unique_ptr<FamilyWatch> search(container->catalogue().searchResults().watch(u"jazz"_s));
        QObject *firstSearch = search->entry();
        QTRY_VERIFY(!search->entryAs<PagedListController>()->isLoading());
        auto *list = episodes->entryAs<PagedListController>();
        QTRY_VERIFY(!list->isLoading());
        list->loadMore();
        QTRY_COMPARE(list->count(), DemoPodcasts::longShowEpisodes);
        QObject *firstShows = shows->entry();
        QObject *firstQueue = queue->entry();
        QTRY_VERIFY(!queue->entryAs<PagedListController>()->isLoading());

        server.clearRequests();
        refreshTestAccount(account, u"root"_s, 2);
        turns();
        // By address: an entry made again has taken the old one's place, which is gone.
        const auto same = [](const QObject *a, const QObject *b) { return quintptr(a) == quintptr(b); };
        QVERIFY(same(shows->entry(), firstShows));
        QVERIFY(same(episodes->entry(), list));
        QCOMPARE(list->count(), DemoPodcasts::longShowEpisodes);
        QVERIFY(same(queue->entry(), firstQueue));
        QVERIFY(same(search->entry(), firstSearch));
        QCOMPARE(server.requests().size(), 0);

        signOutTestAccount(account);
        QVERIFY(!same(shows->entry(), firstShows));
        QVERIFY(!same(episodes->entry(), list));
        QVERIFY(!same(queue->entry(), firstQueue));
        QVERIFY(!same(search->entry(), firstSearch));
        QTRY_VERIFY(!episodes->entryAs<PagedListController>()->isLoading());
        QCOMPARE(episodes->entryAs<PagedListController>()->count(), 50); // the first page again
    }
};

QTEST_MAIN(TestAccountChanges)
#include "tst_account_changes.moc"
