// The app-wide listeners on a manual clock: they act on changes only; cast adoption on sign-in (once a
// minute, only while idle); the automatic sign-in and its guard; the proactive token refresh and its
// delays; notices as snack bars, cleared at their source; the consent dialog's answer going only to the
// command it asked about; the session banner; the update nudge. The last cases run them over a real
// container against the stand-in.
#include "app/AppListeners.h"
#include "app/AppRoot.h"
#include "app/Container.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AppMessenger.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/SessionCredentialsService.h"

#include "LogCapture.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

// A coroutine that resumes may post more work for a later turn, so one pass is not enough. No real
// time is waited for, which suits work on the manual clock; tests that depend on sockets or log
// output poll with QTRY_COMPARE.
void turns(int n = 3)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

// Fills in only the id, which tells commands apart, and the kind; the other fields keep their
// defaults.
InboxCommand command(const QString &id, const QString &kind = QStringLiteral("stop"))
{
    InboxCommand c;
    c.id = id;
    c.kind = kind;
    return c;
}

// Declared ahead because the ports inside Rig start these coroutines, while their bodies need the
// complete Rig. They are free functions taking a pointer, which is copied into the coroutine
// frame; captures of a coroutine lambda would stay in the lambda object and could be gone at
// resumption.
struct Rig;
QCoro::Task<bool> adoptTask(Rig *rig);
QCoro::Task<bool> unlockTask(Rig *rig);
QCoro::Task<void> loginTask(Rig *rig);

// The values the listeners read, kept by hand; each clear and each decision changes them and notifies at
// once, as the holders do.
struct Rig
{
    // Shared with the listeners through the ports. It moves only when a test advances it, so
    // delays can be checked to the millisecond.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // No view is attached at first. A test that expects a snack bar calls attachView(), and one
    // that expects a banner calls attachBannerView() as well.
    AppMessenger messenger;
    QuillonState account;
    PlayerState player;
    CommandInboxState inbox;
    bool expired = false;
    std::optional<QJsonObject> ringing;
    UpdateSeverity severity = UpdateSeverity::None;
    bool loginInProgress = false;

    // The counters for tasks go up when a task starts, before any hold, so a task that is still
    // waiting is already counted.
    int adoptions = 0;
    int unlocks = 0;
    int logins = 0;
    int clearedTakeover = 0;
    int clearedError = 0;
    int clearedInbox = 0;
    // true is allow, false is refuse, and an empty optional is no decision.
    QList<std::optional<bool>> decisions;
    QList<int> nudges; // UpdateSeverity
    // Work held open until the test fires it, and work that fails.
    std::shared_ptr<Wakeup> holdAdoption;
    // Hold and failure can be combined: the task then waits first and throws once it is released.
    std::shared_ptr<Wakeup> holdUnlock;
    bool adoptionFails = false;
    bool unlockFails = false;
    bool loginFails = false;

    // A plain object is enough here, because these tests depend only on whether a navigator is
    // set.
    QObject navigator;
    std::unique_ptr<AppListeners> listeners;

    Rig() = default;
    // The listeners go first, so that nothing new is started. The turns run here, in the
    // destructor's body, because tasks in flight hold a pointer to this Rig and still read its
    // fields, which are destroyed only after the body ends.
    ~Rig()
    {
        listeners.reset();
        turns(5); // work still in flight ends on these turns
    }

    // The getters read the fields at the moment of the call, so a test changes a field and then
    // notifies. The clear functions go through the listeners pointer, which start() sets only
    // after the constructor has returned; they must not be called during construction.
    AppListenerPorts ports()
    {
        AppListenerPorts p;
        p.clock = clock;
        p.messenger = &messenger;
        p.account = [this] { return account; };
        p.player = [this] { return player; };
        p.inbox = [this] { return inbox; };
        p.sessionExpired = [this] { return expired; };
        p.ringingAlarm = [this] { return ringing; };
        p.updateSeverity = [this] { return severity; };
        p.loginInProgress = [this] { return loginInProgress; };
        p.adoptOrphanedCast = [this] { return adoptTask(this); };
        p.tryAutoUnlock = [this] { return unlockTask(this); };
        p.loginOidc = [this] { return loginTask(this); };
        // Runs inside the listeners' own handling of a player change and calls playerChanged()
        // again from there. The notice is reset before that, so the nested call finds none and
        // does not show or clear it a second time.
        p.clearTakeoverNotice = [this] {
            ++clearedTakeover;
            player.takeoverNotice.reset();
            listeners->playerChanged();
        };
        p.clearErrorNotice = [this] {
            ++clearedError;
            player.errorNotice.reset();
            listeners->playerChanged();
        };
        p.clearInboxNotice = [this] {
            ++clearedInbox;
            inbox.notice.reset();
            listeners->inboxChanged();
        };
        p.decide = [this](std::optional<bool> answer) { decisions.append(answer); };
        p.nudge = [this](UpdateSeverity s) { nudges.append(int(s)); };
        return p;
    }
    // This call draws the line between old and new: fields set on the Rig before it are values
    // held at registration, and what is set and notified after it counts as a change.
    AppListeners &start(bool withNavigator = true)
    {
        listeners = std::make_unique<AppListeners>(ports());
        if (withNavigator)
            listeners->setNavigator(&navigator);
        return *listeners;
    }
    // The expiry is measured on the manual clock. A negative value gives a token that has already
    // expired: a token is present, yet nobody counts as signed in.
    void signIn(qint64 secondsLeft = 3600)
    {
        account.accessToken = QStringLiteral("tok");
        account.tokenExpiry = clock->now().addSecs(secondsLeft);
        listeners->accountChanged();
    }
    // Token and expiry go together, and the signedOut flag records that the user chose this, which
    // keeps the automatic sign-in from running.
    void signOut()
    {
        account.accessToken.reset();
        account.tokenExpiry.reset();
        account.signedOut = true;
        listeners->accountChanged();
    }
    // Replaces the whole state. To change a single field, start from a copy of the current player,
    // or the other fields fall back to their defaults.
    void setPlayer(const PlayerState &next)
    {
        player = next;
        listeners->playerChanged();
    }
    // An empty optional means that the prompt has gone away.
    void setPrompt(std::optional<InboxCommand> next)
    {
        inbox.pendingPrompt = std::move(next);
        listeners->inboxChanged();
    }
};

// Runs as far as the hold as soon as it is called, which is why tests can check the counter
// without a turn of the event loop. The local copy of the hold keeps the Wakeup alive while it is
// awaited, even if the test resets the field.
QCoro::Task<bool> adoptTask(Rig *rig)
{
    ++rig->adoptions;
    if (auto hold = rig->holdAdoption)
        co_await *hold;
    if (rig->adoptionFails)
        throw ApiException(QStringLiteral("HTTP 502"));
    co_return false;
}

// unlockFails is read after the hold, so its value at the time of release decides the outcome.
// Both the proactive refresh and the automatic sign-in arrive here; a test tells them apart by
// what it set up, such as the clock or the hydrated flag.
QCoro::Task<bool> unlockTask(Rig *rig)
{
    ++rig->unlocks;
    if (auto hold = rig->holdUnlock)
        co_await *hold;
    if (rig->unlockFails)
        throw ApiException(QStringLiteral("HTTP 500"));
    co_return false;
}

// There is nothing to wait for here, so the task has finished or failed by the time the call
// returns.
QCoro::Task<void> loginTask(Rig *rig)
{
    ++rig->logins;
    if (rig->loginFails)
        throw WavorlyException(QStringLiteral("A login is already in progress"));
    co_return;
}

// The decisions as the inbox got them: "allow", "refuse" or "none".
QStringList named(const QList<std::optional<bool>> &decisions)
{
    QStringList out;
    for (const auto &d : decisions)
        out.append(!d ? QStringLiteral("none") : *d ? QStringLiteral("allow") : QStringLiteral("refuse"));
    return out;
}

// The tests only need some station to be loaded, so that the player does not count as idle; its
// address is not played.
RadioStation someStation()
{
    RadioStation s;
    s.stationUuid = QStringLiteral("s1");
    s.name = QStringLiteral("Jazz FM");
    s.url = QStringLiteral("http://127.0.0.1:9/jazz");
    return s;
}

} // namespace

// Each test builds its own Rig, so no state passes between tests. Apart from the container test at
// the end, they need neither a server nor real timers.
class TestAppListeners : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- listeners act on changes, never on the value held when they were registered

    void valuesHeldAtRegistrationDoNothing()
    {
        // All values are set before start(), and both views are attached, so a notice or banner
        // raised by mistake would be seen. Without the views the zero counts would prove nothing.
        Rig rig;
        rig.messenger.attachView();
        rig.messenger.attachBannerView();
        rig.account.accessToken = QStringLiteral("tok");
        rig.account.tokenExpiry = rig.clock->now().addSecs(600);
        rig.player.takeoverNotice = QStringLiteral("Playback moved to Kitchen");
        rig.player.errorNotice = QStringLiteral("Couldn't play");
        rig.inbox.notice = QStringLiteral("Stopped — via a remote request");
        rig.inbox.pendingPrompt = command(QStringLiteral("c1"));
        rig.expired = true;
        rig.severity = UpdateSeverity::Recommended;
        // These spies exist before the listeners do, so anything shown during construction is
        // caught too.
        QSignalSpy snacks(&rig.messenger, &AppMessenger::snackBarShown);
        QSignalSpy banners(&rig.messenger, &AppMessenger::bannerShown);
        AppListeners &listeners = rig.start();
        QSignalSpy consent(&listeners, &AppListeners::consentRequested);

        // Every holder notifies with nothing changed.
        listeners.accountChanged();
        listeners.playerChanged();
        listeners.inboxChanged();
        listeners.sessionChanged();
        listeners.ringingChanged();
        listeners.severityChanged();
        turns();
        QCOMPARE(rig.adoptions, 0);
        QCOMPARE(rig.clock->activeTimers(), 0); // no refresh armed for the expiry found at the start
        QCOMPARE(snacks.size(), 0);
        QCOMPARE(rig.clearedTakeover + rig.clearedError + rig.clearedInbox, 0);
        QCOMPARE(consent.size(), 0);
        QVERIFY(rig.decisions.isEmpty());
        QCOMPARE(banners.size(), 0);
        QVERIFY(rig.nudges.isEmpty());
        QCOMPARE(rig.unlocks, 0); // signed in: no automatic sign-in either

        // A change elsewhere in a holder's state is no change of the selected value.
        PlayerState louder = rig.player;
        // The copy still carries both notices. Since they equal the ones seen before, a change of
        // volume must not bring them up.
        louder.volume = 0.5;
        rig.setPlayer(louder);
        QCOMPARE(snacks.size(), 0);
    }

    // ---- the proactive token refresh

    void proactiveRefreshDelay_data()
    {
        // The refresh comes 60 seconds before the expiry, but no sooner than 5 seconds from now.
        // So 600 s left gives 540, 66 gives 6, and 65 gives exactly 5; 64 would give 4 and is
        // raised to 5, as is anything lower, expired tokens included.
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("expires in 10 minutes: after 9") << qint64(600) << qint64(540'000);
        QTest::newRow("66 s left: after 6 s") << qint64(66) << qint64(6'000);
        QTest::newRow("65 s left: the 5 s floor") << qint64(65) << qint64(5'000);
        QTest::newRow("64 s left: the floor") << qint64(64) << qint64(5'000);
        QTest::newRow("30 s left: the floor") << qint64(30) << qint64(5'000);
        QTest::newRow("already expired: the floor") << qint64(-10) << qint64(5'000);
    }
    void proactiveRefreshDelay()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(qint64, delayMs);
        Rig rig;
        rig.start();
        rig.signIn(secondsLeft);
        QCOMPARE(rig.clock->activeTimers(), 1);
        // Stops one millisecond short, then takes the last one, so a delay that is off in either
        // direction fails.
        rig.clock->advance(delayMs - 1);
        turns();
        QCOMPARE(rig.unlocks, 0);
        rig.clock->advance(1);
        turns();
        QCOMPARE(rig.unlocks, 1);
        QCOMPARE(rig.clock->activeTimers(), 0); // one-shot; the next expiry arms the next
    }

    void oneRefreshTimerFollowsTheExpiry()
    {
        Rig rig;
        rig.start();
        // The first timer is due at 540 s. The sign-in at 60 s moves the expiry to 3660 s and the
        // timer to 3600 s. The next advance reaches 600 s, past the old time, and the 50 minutes
        // after it end exactly at 3600 s.
        rig.signIn(600);
        rig.clock->advance(60'000);
        // A refreshed token with a new expiry replaces the timer.
        rig.signIn(3600);
        QCOMPARE(rig.clock->activeTimers(), 1);
        rig.clock->advance(9 * 60'000); // where the first timer would have fired
        turns();
        QCOMPARE(rig.unlocks, 0);
        rig.clock->advance(50 * 60'000);
        turns();
        QCOMPARE(rig.unlocks, 1);

        // Signing out drops the expiry: nothing stays armed.
        rig.signIn(600);
        rig.signOut();
        QCOMPARE(rig.clock->activeTimers(), 0);
        // Two hours are far beyond the 9 minutes at which the last token would have been
        // refreshed, so a timer left behind would show up as another unlock.
        rig.clock->advance(2 * 3600'000);
        turns();
        QCOMPARE(rig.unlocks, 1);
    }

    void aFailedProactiveRefreshIsPrinted()
    {
        // Has to exist before the failure is printed, since it collects lines from its creation
        // on.
        LogCapture log;
        Rig rig;
        rig.unlockFails = true;
        rig.start();
        rig.signIn(30);
        // With 30 s left the 5 s floor applies, so this advance fires the timer. The failure
        // reaches the log and is not thrown at the caller of advance().
        rig.clock->advance(5'000);
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("Proactive token refresh failed: ")),
                     QStringList{QStringLiteral("Proactive token refresh failed: Exception: HTTP 500")});
    }

    // ---- cast adoption

    void signingInAdoptsAtMostOnceAMinute()
    {
        // Traced on the clock: the check at 0 runs, the sign-in at 59,999 ms is refused, and the
        // one at 60,000 ms runs. The refused sign-in in between does not restart the minute, or
        // the third would be refused as well.
        Rig rig;
        rig.start();
        rig.signIn();
        QCOMPARE(rig.adoptions, 1);
        // Signed in again within the minute: no second check.
        rig.signOut();
        rig.clock->advance(59'999);
        rig.signIn();
        QCOMPARE(rig.adoptions, 1);
        rig.signOut();
        rig.clock->advance(1);
        rig.signIn();
        QCOMPARE(rig.adoptions, 2);
        // A new token while signed in is no sign-in.
        rig.clock->advance(120'000);
        // By now 180 s have passed and the old token was good for an hour, so the user stayed
        // signed in throughout. The minute is long over, which leaves the missing sign-in as the
        // only reason for no check.
        rig.signIn(7200);
        QCOMPARE(rig.adoptions, 2);
        // Returning to the foreground asks too, under the same minute.
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 3);
        // No time has passed since the check just above, so this one is refused.
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 3);
    }

    void aRefusedCheckDoesNotStartTheWait_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("a station is loaded") << true << true;
        QTest::newRow("signed out") << false << false;
        // Has the same flags as the row before it; the test looks at the row's name to sign in
        // with an expired token.
        QTest::newRow("token expired") << false << false;
    }
    // The clock does not move in this test. If a refused check started the minute, the last one
    // would be refused too and the count would stay at 0.
    void aRefusedCheckDoesNotStartTheWait()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, loaded);
        Rig rig;
        rig.start();
        // The station is loaded before the sign-in, so that the check which the sign-in itself
        // causes is also refused.
        if (loaded) {
            PlayerState playing;
            playing.station = someStation();
            playing.status = PlayStatus::playing;
            rig.setPlayer(playing);
        }
        if (signedIn)
            rig.signIn();
        else if (QByteArray(QTest::currentDataTag()).startsWith("token"))
            rig.signIn(-1);
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 0);
        // The moment the player is idle and the user signed in, the check goes through.
        rig.setPlayer(PlayerState{});
        if (!signedIn)
            rig.signIn();
        // In the signed-out rows the valid sign-in just above has already made the check, and this
        // call falls within its minute; in the loaded row this call makes it. The count is 1
        // either way.
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 1);
    }

    void oneAdoptionAtATime()
    {
        Rig rig;
        rig.holdAdoption = std::make_shared<Wakeup>();
        rig.start();
        rig.signIn();
        QCOMPARE(rig.adoptions, 1);
        // More than a minute has gone by, so only the check still in progress can hold back the
        // next one. The refused call returns at once instead of waiting for the first to end.
        rig.clock->advance(61'000);
        await(rig.listeners->tryAdoptCast()); // still running
        QCOMPARE(rig.adoptions, 1);
        // The clock stands still from here on, and still the next check runs: the minute counts
        // from the start of the first check, not from its end.
        rig.holdAdoption->fire();
        turns();
        rig.holdAdoption.reset();
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 2);
    }

    void aFailedAdoptionIsPrintedAndClearsTheMark()
    {
        LogCapture log;
        Rig rig;
        rig.adoptionFails = true;
        rig.start();
        rig.signIn();
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("cast adoption check failed: ")),
                     QStringList{QStringLiteral("cast adoption check failed: Exception: HTTP 502")});
        // Moves past the minute, so that only a mark left set by the failure could stop the second
        // check. That one fails as well, yet the await does not throw: tryAdoptCast() keeps the
        // exception to itself.
        rig.clock->advance(60'000);
        await(rig.listeners->tryAdoptCast());
        QCOMPARE(rig.adoptions, 2);
    }

    // ---- the automatic sign-in

    void autoLoginRunsOnlyWhenItApplies_data()
    {
        // The sign-in needs all of this at once: hydrated, nobody signed in, not signed out by
        // choice and no login running. Each row with 0 breaks just one of these conditions.
        QTest::addColumn<bool>("hydrated");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<bool>("loginRunning");
        QTest::addColumn<int>("unlocks");
        QTest::newRow("hydrated, nobody signed in") << true << false << false << false << 1;
        QTest::newRow("not hydrated yet") << false << false << false << false << 0;
        QTest::newRow("signed in") << true << true << false << false << 0;
        QTest::newRow("signed out by the user") << true << false << true << false << 0;
        QTest::newRow("an interactive sign-in runs") << true << false << false << true << 0;
    }
    void autoLoginRunsOnlyWhenItApplies()
    {
        QFETCH(bool, hydrated);
        QFETCH(bool, signedIn);
        QFETCH(bool, signedOut);
        QFETCH(bool, loginRunning);
        QFETCH(int, unlocks);
        Rig rig;
        rig.account.hydrated = hydrated;
        rig.account.signedOut = signedOut;
        if (signedIn) {
            rig.account.accessToken = QStringLiteral("tok");
            rig.account.tokenExpiry = rig.clock->now().addSecs(600);
        }
        rig.loginInProgress = loginRunning;
        rig.start();
        // Called directly, without a notification, so the guard inside tryAutoLogin() is what is
        // tested, not the scheduling around it.
        await(rig.listeners->tryAutoLogin());
        QCOMPARE(rig.unlocks, unlocks);
    }

    void aBuildThatFindsNobodySignedInSchedulesIt()
    {
        Rig rig;
        rig.start();
        turns();
        QCOMPARE(rig.unlocks, 0);
        // Before the account is hydrated nobody can tell whether a user is signed in, so the turns
        // above must not start anything.
        rig.account.hydrated = true;
        rig.listeners->accountChanged();
        // A second notification in the same turn must not lead to a second attempt: the count
        // after the turns is 1, although the first attempt ends without waiting.
        rig.listeners->severityChanged();
        QCOMPARE(rig.unlocks, 0); // after the frame, not inside the build
        turns();
        QCOMPARE(rig.unlocks, 1);
        // An expired token counts as nobody signed in.
        rig.signIn(-1);
        turns();
        QCOMPARE(rig.unlocks, 2);
    }

    void oneAutoLoginAtATime()
    {
        LogCapture log;
        Rig rig;
        rig.account.hydrated = true;
        rig.holdUnlock = std::make_shared<Wakeup>();
        rig.unlockFails = true;
        rig.start();
        // Started without waiting, it runs as far as the hold and stays there. The await below
        // must then return without a second unlock; if it joined the first one, the test would
        // hang.
        detach(rig.listeners->tryAutoLogin(), QStringLiteral("test"));
        await(rig.listeners->tryAutoLogin());
        QCOMPARE(rig.unlocks, 1);
        // Releases the first attempt, which then fails. The failure is printed, and the guard is
        // free again: the last call gets through to a second unlock.
        rig.holdUnlock->fire();
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("OIDC auto-login failed: ")),
                     QStringList{QStringLiteral("OIDC auto-login failed: Exception: HTTP 500")});
        rig.holdUnlock.reset();
        await(rig.listeners->tryAutoLogin());
        QCOMPARE(rig.unlocks, 2);
    }

    // ---- notices

    void noticesBecomeSnackBarsAndAreCleared_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("takeover") << QStringLiteral("takeover");
        QTest::newRow("player error") << QStringLiteral("error");
        QTest::newRow("inbox") << QStringLiteral("inbox");
    }
    void noticesBecomeSnackBarsAndAreCleared()
    {
        QFETCH(QString, source);
        Rig rig;
        rig.messenger.attachView();
        rig.start();
        QSignalSpy shown(&rig.messenger, &AppMessenger::snackBarShown);
        // Puts the text where the chosen source keeps its notice and then notifies. The player
        // state is copied first, so its other fields stay as they are.
        auto raise = [&](const QString &text) {
            if (source == u"inbox") {
                rig.inbox.notice = text;
                rig.listeners->inboxChanged();
            } else {
                PlayerState next = rig.player;
                (source == u"takeover" ? next.takeoverNotice : next.errorNotice) = text;
                rig.setPlayer(next);
            }
        };
        auto cleared = [&] {
            return source == u"inbox" ? rig.clearedInbox : source == u"takeover" ? rig.clearedTakeover : rig.clearedError;
        };
        // An update nudge with an action is showing: the notice takes its place.
        AppMessenger::SnackBar nudge;
        nudge.text = QStringLiteral("A new version is available.");
        nudge.duration = 0ms;
        nudge.actionLabel = QStringLiteral("Update");
        rig.messenger.show(nudge);
        // Forgets the nudge's own signal, so that the counts and indexes below begin with the
        // notice.
        shown.clear();

        raise(QStringLiteral("<b>Playback</b> moved to Kitchen"));
        QCOMPARE(shown.size(), 1);
        // The text arrives with its tags untouched: at this level it is neither interpreted nor
        // escaped. In the signal's arguments, 1 is the text, 2 the duration in milliseconds and 3
        // the action label.
        QCOMPARE(shown.at(0).at(1).toString(), QStringLiteral("<b>Playback</b> moved to Kitchen"));
        QCOMPARE(shown.at(0).at(2).toInt(), 4000);
        QCOMPARE(shown.at(0).at(3).toString(), QString()); // no action
        QCOMPARE(cleared(), 1);
        QVERIFY(!rig.player.takeoverNotice && !rig.player.errorNotice && !rig.inbox.notice);
        // The same text again is a new notice.
        raise(QStringLiteral("<b>Playback</b> moved to Kitchen"));
        // This works because showing the notice cleared it at its source. Setting the same text is
        // then a change from none; without the clear it would be an unchanged value and nothing
        // would appear.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(cleared(), 2);
        // A second one replaces the first.
        raise(QStringLiteral("Playback moved to Car"));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(rig.messenger.current().text, QStringLiteral("Playback moved to Car"));
    }

    void aNoticeWithoutAMessengerIsStillCleared()
    {
        Rig rig;
        rig.start();
        QSignalSpy shown(&rig.messenger, &AppMessenger::snackBarShown);
        PlayerState next;
        // Both notices arrive in one change. Clearing the first notifies again while the second is
        // still handled, and each must still be cleared exactly once. A notice left in place would
        // hide a later one with the same text.
        next.takeoverNotice = QStringLiteral("Playback moved to Kitchen");
        next.errorNotice = QStringLiteral("Couldn't reach “Jazz FM”");
        rig.setPlayer(next);
        rig.inbox.notice = QStringLiteral("Stopped — via a remote request");
        rig.listeners->inboxChanged();
        QCOMPARE(shown.size(), 0);
        QCOMPARE(rig.clearedTakeover, 1);
        QCOMPARE(rig.clearedError, 1);
        QCOMPARE(rig.clearedInbox, 1);
    }

    // ---- the consent dialog

    void aPromptWithoutANavigatorIsAnsweredWithNone()
    {
        // With no navigator there is nobody to ask. The command is settled at once with "none", so
        // it neither waits for a dialog that cannot open nor counts as allowed.
        Rig rig;
        AppListeners &listeners = rig.start(false);
        QSignalSpy consent(&listeners, &AppListeners::consentRequested);
        rig.setPrompt(command(QStringLiteral("c1")));
        QCOMPARE(consent.size(), 0);
        QCOMPARE(named(rig.decisions), QStringList{QStringLiteral("none")});
    }

    void theDialogsAnswerReachesTheInbox_data()
    {
        // Only a real true or false is a decision. A null and an invalid QVariant both count as
        // "none", so a dialog closed in any other way cannot allow a command.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("decision");
        QTest::newRow("Allow") << QVariant(true) << QStringLiteral("allow");
        QTest::newRow("Don't allow") << QVariant(false) << QStringLiteral("refuse");
        QTest::newRow("dismissed") << QVariant::fromValue(nullptr) << QStringLiteral("none");
        QTest::newRow("closed, nothing given") << QVariant() << QStringLiteral("none");
    }
    void theDialogsAnswerReachesTheInbox()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, decision);
        Rig rig;
        AppListeners &listeners = rig.start();
        QSignalSpy consent(&listeners, &AppListeners::consentRequested);
        const InboxCommand asked = command(QStringLiteral("c1"), QStringLiteral("set_volume"));
        rig.setPrompt(asked);
        QCOMPARE(consent.size(), 1);
        auto *request = consent.at(0).at(0).value<ConsentRequest *>();
        QVERIFY(request);
        QCOMPARE(request->promptText(), CommandInboxService::promptText(asked));
        // Called by name with a QVariant, so the method has to stay invokable with this exact name
        // and argument; a rename would fail at run time, not when compiling.
        QMetaObject::invokeMethod(request, "answerPrompt", Q_ARG(QVariant, answer));
        QCOMPARE(named(rig.decisions), QStringList{decision});
        // A dialog answers once: closing it after a button gives nothing more.
        request->answerPrompt(QVariant());
        QCOMPARE(rig.decisions.size(), 1);
    }

    // The request keeps the command it was made for, and an answer is compared with the prompt now
    // pending. Here the inbox moves from "a" to "b" while the dialog for "a" is open: its "Allow"
    // is dropped and logged, and only then is "b" asked.
    void anAnswerGoesOnlyToTheCommandItWasGivenFor()
    {
        LogCapture log;
        Rig rig;
        AppListeners &listeners = rig.start();
        QSignalSpy consent(&listeners, &AppListeners::consentRequested);
        rig.setPrompt(command(QStringLiteral("a"), QStringLiteral("stop")));
        QCOMPARE(consent.size(), 1);
        // The inbox moves on to another command without passing through none: no second dialog.
        rig.setPrompt(command(QStringLiteral("b"), QStringLiteral("play")));
        // One dialog at a time: "b" waits until the open one has been answered.
        QCOMPARE(consent.size(), 1);
        // "Allow" given to the dialog about "a" is not applied to "b"; "b" gets a dialog of its own.
        consent.at(0).at(0).value<ConsentRequest *>()->answerPrompt(true);
        QVERIFY(rig.decisions.isEmpty());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[inbox] consent answer dropped")).size(), 1);
        QCOMPARE(consent.size(), 2);
        auto *second = consent.at(1).at(0).value<ConsentRequest *>();
        QCOMPARE(second->command().id, QStringLiteral("b"));
        second->answerPrompt(false);
        QCOMPARE(named(rig.decisions), QStringList{QStringLiteral("refuse")});
    }

    void aPromptThatGoesAwayWithdrawsItsDialog()
    {
        Rig rig;
        AppListeners &listeners = rig.start();
        QSignalSpy consent(&listeners, &AppListeners::consentRequested);
        rig.setPrompt(command(QStringLiteral("a")));
        auto *request = consent.at(0).at(0).value<ConsentRequest *>();
        // The spy has to be in place before the prompt is cleared, because the signal is sent
        // during that call.
        QSignalSpy withdrawn(request, &ConsentRequest::withdrawn);
        rig.setPrompt(std::nullopt);
        QCOMPARE(withdrawn.size(), 1);
        request->answerPrompt(true); // the closing dialog's late answer
        QVERIFY(rig.decisions.isEmpty());
        // The next command asks again.
        rig.setPrompt(command(QStringLiteral("b")));
        // The prompt passed through none, so the next command is asked straight away, without
        // waiting for an answer to the withdrawn dialog.
        QCOMPARE(consent.size(), 2);
    }

    // ---- the session banner

    void sessionBanner()
    {
        // The banner follows the expired flag: it appears when the flag turns true and goes when
        // it turns false. Buttons are numbered in the order of their labels, 0 for "Sign in" and 1
        // for "Dismiss", and a current banner id of 0 means that none is showing.
        Rig rig;
        rig.messenger.attachView();
        rig.messenger.attachBannerView();
        rig.start();
        QSignalSpy shown(&rig.messenger, &AppMessenger::bannerShown);
        auto expire = [&](bool expired) {
            rig.expired = expired;
            rig.listeners->sessionChanged();
        };

        expire(true);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(1).toString(), QStringLiteral("Your session expired. Please sign in again."));
        QCOMPARE(shown.at(0).at(2).toString(), QStringLiteral("lock"));
        QCOMPARE(shown.at(0).at(3).toStringList(), (QStringList{QStringLiteral("Sign in"), QStringLiteral("Dismiss")}));
        // No time limit.
        rig.clock->advance(3600'000);
        turns();
        QVERIFY(rig.messenger.currentBannerId() != 0);
        // "Dismiss" hides it; it stays hidden until the flag changes again.
        rig.messenger.triggerBannerAction(rig.messenger.currentBannerId(), 1);
        QCOMPARE(rig.messenger.currentBannerId(), 0);
        // The flag has to go back to false first; setting true again over true would be no change
        // and would show nothing.
        expire(false);
        expire(true);
        QCOMPARE(shown.size(), 2);
        // The flag turning false removes it.
        expire(false);
        QCOMPARE(rig.messenger.currentBannerId(), 0);
        // Neither "Dismiss" nor the flag starts a login.
        QCOMPARE(rig.logins, 0);
    }

    // The banner goes away when the button is pressed, not when the login has ended. The login
    // then throws, and that must neither escape nor appear as a snack bar.
    void signInFromTheBannerSwallowsItsFailure()
    {
        Rig rig;
        rig.loginFails = true;
        rig.messenger.attachView();
        rig.messenger.attachBannerView();
        rig.start();
        QSignalSpy snacks(&rig.messenger, &AppMessenger::snackBarShown);
        rig.expired = true;
        rig.listeners->sessionChanged();
        rig.messenger.triggerBannerAction(rig.messenger.currentBannerId(), 0);
        QCOMPARE(rig.messenger.currentBannerId(), 0);
        turns();
        QCOMPARE(rig.logins, 1);
        QCOMPARE(snacks.size(), 0);
    }

    void noBannerWithoutAMessenger()
    {
        Rig rig;
        // Attached without attachView(), so the missing banner is due to the missing messenger
        // view and not to a missing place to draw it.
        rig.messenger.attachBannerView(); // the banner view alone is no messenger
        rig.start();
        QSignalSpy shown(&rig.messenger, &AppMessenger::bannerShown);
        rig.expired = true;
        rig.listeners->sessionChanged();
        QCOMPARE(shown.size(), 0);
    }

    // ---- the update nudge

    void everySeverityChangeNudges()
    {
        // Starting at Recommended, the first value is no change, Required and None each nudge, the
        // repeated None does not, and the return to Recommended does: five notifications, three
        // nudges. None is passed on as well, so the receiver also learns that the nudge no longer
        // applies.
        Rig rig;
        rig.severity = UpdateSeverity::Recommended;
        rig.start();
        for (UpdateSeverity s : {UpdateSeverity::Recommended, UpdateSeverity::Required, UpdateSeverity::None,
                                 UpdateSeverity::None, UpdateSeverity::Recommended}) {
            rig.severity = s;
            rig.listeners->severityChanged();
        }
        QCOMPARE(rig.nudges, (QList<int>{int(UpdateSeverity::Required), int(UpdateSeverity::None),
                                         int(UpdateSeverity::Recommended)}));
    }

    // ---- over a real container

    void wiredToTheContainersHolders()
    {
        // Server and directory are declared before the container, so both are still there when the
        // container is torn down.
        StandinServer server;
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
        QTemporaryDir dir;
        auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = clock;
        o.signInBaseUrl = server.baseUrl(); // its token endpoint is not there: every refresh fails
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return QStringLiteral("1.0.0"); };
        o.audioOutput = QStringLiteral("null");
        auto container = std::make_unique<Container>(std::move(o));
        auto root = std::make_unique<AppRoot>();
        // The container has to be set before componentComplete(), as QML sets properties before
        // completing an object; the listeners are checked for only after that.
        root->setContainer(container.get());
        root->componentComplete();
        QVERIFY(root->listeners());
        AppMessenger &messenger = container->messenger();
        messenger.attachView();
        messenger.attachBannerView();
        QuillonNotifier &store = container->quillon().store();

        // Signing in asks the server for casts left on a speaker (the stand-in has none to offer).
        store.setOidcTokens(QStringLiteral("tok"), clock->now().addSecs(600), std::nullopt);
        QTRY_COMPARE(server.requestsTo("/api/radio/hls/casts").size(), 1);
        // Nine minutes later the proactive refresh goes to the provider with the stored refresh token.
        await(container->quillon().credentials().storeRefreshToken(QStringLiteral("refresh-1")));
        // The token has 600 s, so the refresh is due at 540 s: one millisecond earlier no request
        // may have gone out, and the next one sends it. The test checks that the request arrives,
        // not that it succeeds.
        clock->advance(9 * 60'000 - 1);
        turns();
        QCOMPARE(server.requestsTo("/oauth/v2/token").size(), 0);
        clock->advance(1);
        QTRY_COMPARE(server.requestsTo("/oauth/v2/token").size(), 1);

        // The account's session flag drives the banner.
        container->quillon().setSessionExpired(true);
        // The flag is set on the real holder and nothing is notified by hand, so this shows that
        // the wiring itself reaches the messenger.
        QCOMPARE(messenger.currentBanner().text, AppListeners::kSessionExpiredText);
        container->quillon().setSessionExpired(false);
        QCOMPARE(messenger.currentBannerId(), 0);

        // The order matters: the root was given a bare pointer to the container, so it has to go
        // first. The turns at the end let leftover work finish while the server and the directory
        // still exist.
        messenger.detachBannerView();
        messenger.detachView();
        root.reset();
        container.reset();
        turns(10);
    }
};

QTEST_MAIN(TestAppListeners)
#include "tst_app_listeners.moc"
