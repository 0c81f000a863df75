// The settings screen's rules: what shows signed in and out, the remote-control block's texts, the
// rename rules, the theme mode, the account pages and the account deletion against the stand-in.
#include "app/Container.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/services/SyncApi.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AppMessenger.h"
#include "providers/inbox/RemoteControlSettings.h"
#include "providers/shell/SettingsModel.h"
#include "theme/AppTheme.h"

#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Consent = RemoteControlSettings::Consent;

namespace {

// Remote-control settings kept in plain fields. Tests set the fields directly before a model
// exists, or go through update() when a living model must hear of the change. The coroutines never
// suspend, and QCoro starts tasks at once, so their effects are in place when the call returns.
class FakeRemoteControl : public RemoteControlSettings
{
public:
    Consent consent_ = Consent::Unset;
    std::optional<QString> name;
    bool polling_ = false;
    // Holds the names exactly as they were passed in, including those of calls that then fail.
    QStringList renames;
    // When set, renameDevice() throws this text, leaving the name as it was and changed() unsent.
    std::optional<QString> renameError;

    Consent consent() const override { return consent_; }
    std::optional<QString> deviceName() const override { return name; }
    bool polling() const override { return polling_; }
    QCoro::Task<void> setConsent(Consent consent) override
    {
        // Stored before the signal, so a listener that calls consent() from its handler sees the
        // new value.
        consent_ = consent;
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<void> renameDevice(QString next) override
    {
        // Logged before trimming, so renameRules() can tell that the model itself trimmed the
        // text; the trim further down would otherwise hide it.
        renames << next;
        // Thrown inside a coroutine, the exception is kept in the task and surfaces where the
        // caller awaits it.
        if (renameError)
            throw ApiException(*renameError);
        name = next.trimmed();
        Q_EMIT changed();
        co_return;
    }
    // Applies several field changes as one step and signals once afterwards, so listeners never
    // see a half-made change.
    void update(std::function<void(FakeRemoteControl &)> change)
    {
        change(*this);
        Q_EMIT changed();
    }
};

// Keeps the addresses in the order they were opened and reports success, so no browser starts
// during the tests.
class RecordingOpener : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// A feature flag that tests can flip. The lambda holds this object's address, so a Flag must stay
// where it was built; a copy's lambda would still read the original.
struct Flag
{
    // Declared before value, so it is already initialised when the DerivedValue is constructed
    // with a lambda that reads it.
    bool on = true;
    DerivedValue<bool> value{[this] { return on; }};
    void set(bool next)
    {
        on = next;
        // Assigning a plain bool tells nobody; recomputing is what carries the new value to those
        // who follow the flag.
        value.recompute();
    }
};

} // namespace

// Tests SettingsModel at two levels. model() wires it to plain fields and fakes, which suits the
// rules on visibility, texts, renaming and theme choice. make() builds the real Container against
// the local server, for what crosses objects: theme, saved preferences and account deletion.
// init() gives each data row fresh state, and cleanup() takes the container down before that state
// is replaced.
class TestSettingsModel : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Holds prefs.ini for the current row; replacing the pointer in init() deletes the previous
    // directory with its contents.
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<Preferences> prefs;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<Container> container;

    bool signedIn = true;
    QString themeMode = u"system"_s;
    Flag flag;
    // The model gets this as a raw pointer, so a model must be gone before init() replaces it. The
    // tests keep theirs in local variables, which ensures that.
    std::unique_ptr<FakeRemoteControl> remote;

    // A model over plain values, for the rules.
    std::unique_ptr<SettingsModel> model()
    {
        // The lambdas read the fields when called, so a test can change signedIn or themeMode
        // after building the model. Such a change announces itself to nobody; the test has to call
        // onAccountChanged() for the account.
        SettingsDependencies deps;
        deps.signedIn = [this] { return signedIn; };
        deps.themeMode = [this] { return themeMode; };
        deps.setThemeMode = [this](const QString &mode) { themeMode = mode; };
        deps.remoteControlFlag = &flag.value;
        deps.remoteControl = remote.get();
        deps.urlOpener = opener;
        deps.signInBaseUrl = u"https://auth.example.test"_s;
        return std::make_unique<SettingsModel>(std::move(deps));
    }
    // The app's own wiring, against the stand-in, signed in with a token the server takes.
    Container &make(bool withAccount = true)
    {
        // Secrets stay in memory, time is under manual control, and preferences go to the
        // temporary directory, so a run leaves the user's own data alone.
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = prefs;
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = std::make_shared<ManualClock>();
        o.urlOpener = opener;
        o.signInBaseUrl = u"https://auth.example.test"_s;
        container = std::make_unique<Container>(std::move(o));
        if (withAccount) {
            // The token goes to two places: the store, which decides whether the user counts as
            // signed in, and the sync API, which is given its bearer separately.
            container->quillon().store().setOidcTokens(u"access-1"_s, std::nullopt, u"refresh-1"_s);
            container->quillon().syncApi().setBearerToken(u"access-1"_s);
        }
        // The reference is good until cleanup() resets the container or a second make() replaces
        // it.
        return *container;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        // Needs the new directory from the line above, as the file path is taken from it.
        prefs = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        opener = std::make_shared<RecordingOpener>();
        signedIn = true;
        themeMode = u"system"_s;
        // The flag is a member that outlives the tests, so one left off by an earlier row would
        // hide the remote-control block in the next.
        flag.set(true);
        remote = std::make_unique<FakeRemoteControl>();
    }
    void cleanup()
    {
        container.reset();
        // Spins the event loop briefly, so that work still queued when the container goes away
        // runs before the next row begins.
        QTest::qWait(20);
    }

    // Signed out: neither the account sections nor remote control, whatever the flag says.
    void remoteControlBlockShows_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("shown");
        // The four rows cover each combination; the block shows just when both conditions hold.
        QTest::newRow("signed in, flag on") << true << true << true;
        QTest::newRow("signed in, flag off") << true << false << false;
        QTest::newRow("signed out, flag on") << false << true << false;
        QTest::newRow("signed out, flag off") << false << false << false;
    }
    void remoteControlBlockShows()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, flag);
        QFETCH(bool, shown);
        // The fetched locals hide the members of the same name, hence the explicit this.
        this->signedIn = signedIn;
        this->flag.set(flag);
        auto m = model();
        QCOMPARE(m->signedIn(), signedIn);
        QCOMPARE(m->showRemoteControl(), shown);
    }

    void followsTheFlagAndTheAccount()
    {
        auto m = model();
        QSignalSpy changed(m.get(), &SettingsModel::remoteControlChanged);
        // No further call is needed: the model follows the flag's DerivedValue by itself.
        flag.set(false);
        QVERIFY(!m->showRemoteControl());
        signedIn = false;
        // Turned on again so that the block can be hidden by the account alone when it is checked
        // next.
        flag.set(true);
        m->onAccountChanged();
        QVERIFY(!m->showRemoteControl());
        // A lower bound, because the rule is that changes are announced, not how often.
        QVERIFY(changed.size() >= 2);
    }

    void consentTexts_data()
    {
        QTest::addColumn<int>("consent");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("subtitle");
        // Unset and Denied both show the switch as off; the subtitle alone tells them apart.
        QTest::newRow("unset") << int(Consent::Unset) << false << u"You'll be asked the first time an assistant tries."_s;
        QTest::newRow("allowed") << int(Consent::Allowed) << true << u"Your assistant can play, stop and set the volume here."_s;
        QTest::newRow("denied") << int(Consent::Denied) << false << u"Requests to control this device are refused."_s;
    }
    void consentTexts()
    {
        QFETCH(int, consent);
        QFETCH(bool, on);
        QFETCH(QString, subtitle);
        remote->consent_ = Consent(consent);
        auto m = model();
        QCOMPARE(m->remoteControlAllowed(), on);
        QCOMPARE(m->remoteControlSubtitle(), subtitle);
    }

    void switchSetsTheConsent()
    {
        auto m = model();
        QSignalSpy changed(m.get(), &SettingsModel::remoteControlChanged);
        m->setRemoteControl(true);
        // The setter returns nothing to await, so the test polls for the result.
        QTRY_COMPARE(remote->consent(), Consent::Allowed);
        QVERIFY(m->remoteControlAllowed());
        m->setRemoteControl(false);
        // Switching off records a refusal; it doesn't return to Unset, which would bring the
        // question back.
        QTRY_COMPARE(remote->consent(), Consent::Denied);
        QCOMPARE(m->remoteControlSubtitle(), u"Requests to control this device are refused."_s);
        QVERIFY(changed.size() >= 2);
    }

    void deviceNameRow()
    {
        auto m = model();
        QCOMPARE(m->deviceNameSubtitle(), u"Set once the app has connected"_s);
        QVERIFY(!m->canRename());
        QVERIFY(m->showPollingNote());
        // The model already exists here, so the new subtitle also shows that it reads the name
        // afresh instead of keeping the first one.
        remote->update([](FakeRemoteControl &r) {
            r.name = u"Kitchen"_s;
            r.polling_ = true;
        });
        QCOMPARE(m->deviceNameSubtitle(), u"Kitchen"_s);
        QVERIFY(m->canRename());
        QVERIFY(!m->showPollingNote());
        QCOMPARE(m->deviceNameLimit(), 60);
    }

    void renameRules_data()
    {
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<QString>("answer");
        // The names that must reach renameDevice(), in order; an empty list means that the answer
        // is dropped without a call.
        QTest::addColumn<QStringList>("sent");
        const std::optional<QString> kitchen = u"Kitchen"_s;
        QTest::newRow("blank") << kitchen << u"   "_s << QStringList();
        QTest::newRow("empty") << kitchen << QString() << QStringList();
        QTest::newRow("same") << kitchen << u"Kitchen"_s << QStringList();
        // "  Kitchen " trims to "Kitchen", which equals the current name, so the comparison has to
        // come after the trimming.
        QTest::newRow("same after trimming") << kitchen << u"  Kitchen "_s << QStringList();
        QTest::newRow("new") << kitchen << u"Desk"_s << QStringList{u"Desk"_s};
        QTest::newRow("new, trimmed") << kitchen << u"  Bill's phone "_s << QStringList{u"Bill's phone"_s};
        // With no name known yet there is nothing to rename, so even a valid answer is dropped, in
        // line with canRename().
        QTest::newRow("no name known") << std::optional<QString>() << u"Desk"_s << QStringList();
    }
    void renameRules()
    {
        QFETCH(std::optional<QString>, current);
        QFETCH(QString, answer);
        QFETCH(QStringList, sent);
        remote->name = current;
        auto m = model();
        m->rename(answer);
        // Most rows expect that nothing happens, which gives no event to wait for, so a short
        // fixed wait lets a stray call show up.
        QTest::qWait(10);
        QCOMPARE(remote->renames, sent);
    }

    void renameFailureIsShown()
    {
        remote->name = u"Kitchen"_s;
        remote->renameError = u"HTTP 500"_s;
        auto m = model();
        QSignalSpy notices(m.get(), &SettingsModel::notice);
        m->rename(u"Desk"_s);
        QTRY_COMPARE(notices.size(), 1);
        // The notice joins a fixed lead-in with the exception's own text, which adds "Exception: "
        // before "HTTP 500".
        QCOMPARE(notices[0][0].toString(), u"Rename failed: Exception: HTTP 500"_s);
        QCOMPARE(m->deviceName(), u"Kitchen"_s);
    }

    void themeModes_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("mode");
        QTest::newRow("dark") << u"dark"_s << u"dark"_s;
        QTest::newRow("light") << u"light"_s << u"light"_s;
        QTest::newRow("system") << u"system"_s << u"system"_s;
        // A choice outside the three modes falls back to "system", so "sepia" never reaches the
        // stored mode.
        QTest::newRow("unknown") << u"sepia"_s << u"system"_s;
    }
    void themeModes()
    {
        QFETCH(QString, choice);
        QFETCH(QString, mode);
        auto m = model();
        m->chooseThemeMode(choice);
        QCOMPARE(themeMode, mode);
    }

    // Through the container: the window's theme follows at once and the choice is saved.
    void themeModeReachesTheWindowAndThePreferences()
    {
        Container &c = make(false);
        // Stands for the screen that beginSettings() ties the model to; it must live as long as
        // the test uses the model.
        QObject screen;
        SettingsModel *m = c.beginSettings(&screen);
        // A theme choice is announced through accountChanged as well, which is why this signal is
        // watched.
        QSignalSpy changed(m, &SettingsModel::accountChanged);
        m->chooseThemeMode(u"dark"_s);
        QCOMPARE(m->themeMode(), u"dark"_s);
        // Checked without waiting, since the window must follow within the call; the preference
        // below may be written later and is polled for.
        QCOMPARE(c.appTheme().themeMode(), AppTheme::ThemeMode::Dark);
        QVERIFY(c.appTheme().isDark());
        QTRY_COMPARE(prefs->text(u"themeMode"_s), u"dark"_s);
        m->chooseThemeMode(u"light"_s);
        QVERIFY(!c.appTheme().isDark());
        QTRY_COMPARE(prefs->text(u"themeMode"_s), u"light"_s);
        QVERIFY(changed.size() >= 2);
    }

    void accountPages()
    {
        auto m = model();
        m->openChangePassword();
        m->openSecuritySettings();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(opener->opened, (QList<QUrl>{QUrl(u"https://auth.example.test/ui/console/users/me/password"_s),
                                             QUrl(u"https://auth.example.test/ui/console/users/me?id=security"_s)}));
    }

    void deletionSignsOutAndGoesHome()
    {
        Container &c = make();
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        QObject screen;
        SettingsModel *m = c.beginSettings(&screen);
        QVERIFY(m->signedIn());
        QSignalSpy deleted(m, &SettingsModel::accountDeleted);
        QSignalSpy deleting(m, &SettingsModel::deletingChanged);
        m->deleteAccount();
        // Must be true as soon as the call returns, before any answer can arrive.
        QVERIFY(m->deleting());
        QTRY_COMPARE(deleted.size(), 1);
        QVERIFY(!m->deleting());
        // Two changes, one when the deletion starts and one when it ends.
        QCOMPARE(deleting.size(), 2);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][1].toString(), u"Your account has been deleted."_s);
        QCOMPARE(shown[0][2].toInt(), 4000);
        QVERIFY(!m->signedIn());
        const QList<RecordedRequest> sent = server.requestsTo("/api/account");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("DELETE"));
        // The request still carries the token, so it has to go out before the sign-out clears the
        // account.
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer access-1"));
    }

    void deletionFailureKeepsTheUser()
    {
        // The "error" text of the body, not the status 503, is what the notice has to show.
        server.script("DELETE", "/api/account", StandinResponse::json(R"({"error":"try later"})", 503));
        Container &c = make();
        QObject screen;
        SettingsModel *m = c.beginSettings(&screen);
        QSignalSpy deleted(m, &SettingsModel::accountDeleted);
        QSignalSpy notices(m, &SettingsModel::notice);
        m->deleteAccount();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Account deletion failed: Exception: try later"_s);
        // The notice has arrived by now, so the attempt is over and a missing accountDeleted is
        // meaningful.
        QCOMPARE(deleted.size(), 0);
        QVERIFY(!m->deleting());
        QVERIFY(m->signedIn());
    }

    // Leaving the screen while the deletion runs: no snack bar and no navigation when it ends.
    void deletionAfterTheScreenIsGone()
    {
        StandinResponse slow = StandinResponse::empty(204);
        // Leaves a window in which the request has arrived but its answer is still pending.
        slow.delay = 200ms;
        server.script("DELETE", "/api/account", slow);
        Container &c = make();
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        auto screen = std::make_unique<QObject>();
        c.beginSettings(screen.get())->deleteAccount();
        // The screen may go only after the request has reached the server; otherwise the test
        // wouldn't cover a deletion already under way.
        QTRY_COMPARE(server.requestsTo("/api/account").size(), 1);
        screen.reset();
        // The sign-out must still happen without the screen, because the account is gone on the
        // server either way.
        QTRY_VERIFY(!c.quillon().store().isOidcAuthenticated());
        // Gives a late snack bar time to appear before the count is taken.
        QTest::qWait(50);
        QCOMPARE(shown.size(), 0);
    }
};

// Unlike the guiless form, this creates a GUI application object when the target links Qt Gui or
// Widgets.
QTEST_MAIN(TestSettingsModel)
#include "tst_settings_model.moc"
