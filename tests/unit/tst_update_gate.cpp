// The update gate: the nudge's once-per-version rule and its snack bar, the overlay's texts and actions,
// and the app-wide messenger they show through. Against the stand-in's configuration route.
#include "app/Container.h"
#include "core/Clock.h"
#include "core/DeviceIdentity.h"
#include "core/Preferences.h"
#include "models/ProductLinks.h"
#include "platform/UrlOpener.h"
#include "providers/shell/AppMessenger.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "providers/shell/UpdateGate.h"

#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

// Appends the URL before answering, so a refused open still leaves an entry in opened. That lets
// failedStoreOpenIsSilent prove an attempt was made while answer is false.
class RecordingOpener : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool answer = true;
    bool open(const QUrl &url) override
    {
        opened << url;
        return answer;
    }
};

// The gate is spliced in as raw JSON, so it must be a complete value itself: {"minimum":"9"}
// becomes {"schemaVersion":1,"version":{"minimum":"9"}}.
QByteArray withGate(const QByteArray &gate) { return "{\"schemaVersion\":1,\"version\":" + gate + "}"; }

// Ends in a full stop because the checks compare whole sentences. Tests that use it expect to run
// on a desktop; Android, iOS and the web have other hints.
const QString desktopHint = u"Download the latest Wavorly from "_s + QString::fromUtf8(build::websiteDomain) + u'.';

} // namespace

// A test scripts a configuration with serve(), then calls make(), which fetches it at once, so the
// order of the two matters. The tests then call the gate themselves and check three outlets: the
// messenger's signals, the stored preference and the recorded URLs.
class TestUpdateGate : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Members are destroyed in reverse order, so the container and the preferences go before the
    // folder that holds prefs.ini.
    std::unique_ptr<QTemporaryDir> dir;
    // Shared with the container, so a test can read the nudged version that the gate has stored.
    std::shared_ptr<Preferences> prefs;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<Container> container;

    // Earlier scripts are dropped first, so a second call swaps the document instead of adding
    // another answer for the same route.
    void serve(const QByteArray &document, int status = 200)
    {
        server.clearScripts();
        server.script("GET", "/api/config", StandinResponse::json(document, status), -1);
    }
    // The configuration from the stand-in applied, with the app at `version`.
    Container &make(const QString &version = u"1.4.0"_s)
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = prefs;
        // No test here advances this clock, so a snack bar's duration is checked as a value and
        // never waited out.
        o.clock = std::make_shared<ManualClock>();
        o.urlOpener = opener;
        // The version is captured by value because the closure is moved into the container and
        // outlives this call; a reference would dangle once make() returns.
        o.appVersionLoader = [version]() -> QCoro::Task<QString> { co_return version; };
        container = std::make_unique<Container>(std::move(o));
        // The result is dropped; what counts is the place of the call, which asks for the gate
        // before the refresh brings a configuration.
        container->updateGate();
        // Waiting here lets callers check the severity right after make(), with no polling.
        await(container->remoteConfig().refresh());
        return *container;
    }
    // Changes the configuration under the same container, so the attached view and the nudged
    // version carry over. Needs make() first, as it dereferences the container.
    void refresh(const QByteArray &document)
    {
        serve(document);
        await(container->remoteConfig().refresh());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installConfigRoutes(server);
    }
    // Runs before every test function and every data row. The new preferences file matters most: a
    // 1.6 left over from an earlier test would silence the next nudge for 1.6.
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        prefs = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        opener = std::make_shared<RecordingOpener>();
    }
    void cleanup() { container.reset(); }

    void platformHints_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("hint");
        QTest::newRow("windows") << u"windows"_s << u"Download the latest Wavorly from wavorly.test."_s;
        QTest::newRow("linux") << u"linux"_s << u"Download the latest Wavorly from wavorly.test."_s;
        QTest::newRow("macos") << u"macos"_s << u"Download the latest Wavorly from wavorly.test."_s;
        QTest::newRow("android") << u"android"_s << u"Update Wavorly from the Play Store."_s;
        QTest::newRow("ios") << u"ios"_s << u"Update Wavorly from the App Store."_s;
        QTest::newRow("web") << u"web"_s << u"Reload this page to get the latest version."_s;
    }
    // The platform and the domain are plain arguments, so all six hints can be checked on one
    // machine.
    void platformHints()
    {
        QFETCH(QString, platform);
        QFETCH(QString, hint);
        QCOMPARE(UpdateGate::platformHintFor(platform, u"wavorly.test"_s), hint);
    }

    // A configured message replaces the whole nudge, hint included, but only the overlay's message line.
    void messageReplacesTheDefaults()
    {
        VersionGate gate;
        QCOMPARE(UpdateGate::nudgeText(gate, u"Hint."_s), u"A new version of Wavorly is available. Hint."_s);
        QCOMPARE(UpdateGate::overlayMessage(gate),
                 u"This version of Wavorly is no longer supported. Please update to keep listening."_s);
        // From here "Hint." is still passed in but must vanish from the nudge.
        gate.message = u"Version 2 is out"_s;
        QCOMPARE(UpdateGate::nudgeText(gate, u"Hint."_s), u"Version 2 is out"_s);
        QCOMPARE(UpdateGate::overlayMessage(gate), u"Version 2 is out"_s);

        serve(withGate(R"({"minimum":"9","message":"Please move to 9"})"));
        UpdateGate &updates = make().updateGate();
        QCOMPARE(updates.message(), u"Please move to 9"_s);
        QCOMPARE(updates.platformHint(), desktopHint);
    }

    void nudgeOncePerRecommendedVersion()
    {
        // The app is 1.4.0, below 1.6, and no minimum is set, so the severity is Recommended and
        // not Required.
        serve(withGate(R"({"recommended":"1.6"})"));
        Container &c = make();
        QCOMPARE(c.updateGate().severity(), UpdateSeverity::Recommended);
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);

        // This first call must show a snack bar, which also proves that make() did not use up the
        // nudge when the configuration arrived.
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(shown.size(), 1);
        // The signal's arguments, as used in these tests: 0 is the id, 1 the text, 2 the duration
        // in milliseconds with 0 for no limit, 3 the action label, 4 whether to offer a close
        // button.
        QCOMPARE(shown[0][1].toString(), u"A new version of Wavorly is available. "_s + desktopHint);
        // The built-in download page makes "Update", and a nudge with an action waits for the user.
        QCOMPARE(shown[0][3].toString(), u"Update"_s);
        QCOMPARE(shown[0][2].toInt(), 0);
        QCOMPARE(prefs->text(RemoteConfigNotifier::nudgedVersionKey), u"1.6"_s);

        // Back to recommended for the same version: nothing.
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(shown.size(), 1);

        // 1.7 differs from the stored 1.6, so the rule lets one more nudge through, this time with
        // the configured text.
        refresh(withGate(R"({"recommended":"1.7","message":"1.7 is here"})"));
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1][1].toString(), u"1.7 is here"_s);
    }

    void nudgeOnlyForRecommended_data()
    {
        QTest::addColumn<int>("severity");
        QTest::newRow("none") << int(UpdateSeverity::None);
        QTest::newRow("required") << int(UpdateSeverity::Required);
    }
    // The configuration does recommend 1.6 and a view is attached, so the severity passed in is
    // the one thing that can stop the nudge. The version must also stay unrecorded, or a later
    // real recommendation would be lost.
    void nudgeOnlyForRecommended()
    {
        QFETCH(int, severity);
        serve(withGate(R"({"recommended":"1.6"})"));
        Container &c = make();
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        c.updateGate().nudgeFor(severity);
        QCOMPARE(shown.size(), 0);
        QVERIFY(!prefs->text(RemoteConfigNotifier::nudgedVersionKey));
    }

    // Without a messenger nothing shows, and the version counts as nudged all the same.
    void withoutMessengerTheVersionStillCounts()
    {
        serve(withGate(R"({"recommended":"1.6"})"));
        Container &c = make();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(prefs->text(RemoteConfigNotifier::nudgedVersionKey), u"1.6"_s);
        // The view comes too late: 1.6 is already stored, so the second nudge stays silent
        // although the user saw nothing.
        c.messenger().attachView();
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(shown.size(), 0);
    }

    // "Update" only for a store URL that passes the link rule; without it the nudge goes after 8 s.
    void storeUrls_data()
    {
        QTest::addColumn<QByteArray>("gate");
        QTest::addColumn<QString>("opened");
        // Store URLs are keyed by platform, so the rows use the tag of the machine running the
        // test. The built-in row names just android, so a desktop finds no entry and falls back to
        // the downloads URL.
        const QString platform = DeviceIdentity::platformTag();
        QTest::newRow("configured")
            << ("{\"recommended\":\"1.6\",\"storeUrl\":{\"" + platform.toUtf8() + "\":\"https://dl.example.test/wavorly\"}}")
            << u"https://dl.example.test/wavorly"_s;
        QTest::newRow("built-in") << QByteArray("{\"recommended\":\"1.6\",\"storeUrl\":{\"android\":\"https://x.test\"}}")
                                  << QString::fromUtf8(build::downloadsUrl);
        // A rejected URL for the own platform does not fall back to the built-in page. The empty
        // expected URL marks such rows.
        QTest::newRow("script scheme")
            << ("{\"recommended\":\"1.6\",\"storeUrl\":{\"" + platform.toUtf8() + "\":\"javascript:alert(1)\"}}") << QString();
        QTest::newRow("no host")
            << ("{\"recommended\":\"1.6\",\"storeUrl\":{\"" + platform.toUtf8() + "\":\"https:///download\"}}") << QString();
    }
    void storeUrls()
    {
        QFETCH(QByteArray, gate);
        QFETCH(QString, opened);
        serve(withGate(gate));
        Container &c = make();
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        c.updateGate().nudge(UpdateSeverity::Recommended);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(c.updateGate().canGetUpdate(), !opened.isEmpty());
        if (opened.isEmpty()) {
            QCOMPARE(shown[0][3].toString(), QString());
            QCOMPARE(shown[0][2].toInt(), 8000);
            // Calling getUpdate() directly, past the missing button, must open nothing either.
            c.updateGate().getUpdate();
            QVERIFY(opener->opened.isEmpty());
            return;
        }
        QCOMPARE(shown[0][3].toString(), u"Update"_s);
        // Passes back the id from the signal, as a view would when its button is pressed.
        c.messenger().triggerAction(shown[0][0].toInt());
        QCOMPARE(opener->opened, QList<QUrl>{QUrl(opened)});
        // An id of 0 means no snack bar is showing: running the action closed it.
        QCOMPARE(c.messenger().currentId(), 0);
        // Unlike the snack bar's action, getUpdate() may be repeated, so a second open is
        // recorded.
        c.updateGate().getUpdate();
        QCOMPARE(opener->opened.size(), 2);
    }

    // "Check again" refreshes; a gate the app now meets lifts the requirement, a failed refresh does not.
    void checkAgain()
    {
        serve(withGate(R"({"minimum":"2.0"})"));
        Container &c = make();
        UpdateGate &updates = c.updateGate();
        QVERIFY(updates.required());
        QSignalSpy severity(&updates, &UpdateGate::severityChanged);

        serve("{}", 503);
        updates.checkAgain();
        // At least one more fetch (the client may resend on a stale keep-alive connection).
        QTRY_VERIFY(server.requestsTo("/api/config").size() >= 2);
        // Without this wait the next checks could pass before the 503 had been handled.
        QTRY_VERIFY(!c.remoteConfig().isRefreshing());
        QVERIFY(updates.required());
        QCOMPARE(severity.size(), 0);

        // 1.4.0 meets a minimum of 1.0, so the severity goes from Required to None in a single
        // change.
        serve(withGate(R"({"minimum":"1.0"})"));
        updates.checkAgain();
        QTRY_COMPARE(severity.size(), 1);
        QVERIFY(!updates.required());
        QCOMPARE(updates.severity(), UpdateSeverity::None);
    }

    // A failed open tells the user nothing; the overlay stays as it was.
    void failedStoreOpenIsSilent()
    {
        serve(withGate(R"({"minimum":"2.0"})"));
        Container &c = make();
        // With no view attached the messenger would show nothing anyway, and the silence checked
        // below would prove nothing.
        c.messenger().attachView();
        QSignalSpy shown(&c.messenger(), &AppMessenger::snackBarShown);
        opener->answer = false;
        c.updateGate().getUpdate();
        QCOMPARE(opener->opened.size(), 1);
        QCOMPARE(shown.size(), 0);
        QVERIFY(c.updateGate().required());
    }
};

// The messenger on its own: one snack bar at a time, actions run once, nothing without a view.
class TestAppMessenger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsOnlyWithAView()
    {
        AppMessenger messenger;
        QVERIFY(!messenger.exists());
        // The false return tells the caller the text was dropped; it is not kept for a view that
        // attaches later.
        QVERIFY(!messenger.showText(u"lost"_s));
        messenger.attachView();
        QVERIFY(messenger.exists());
        QVERIFY(messenger.showText(u"kept"_s));
        QCOMPARE(messenger.current().text, u"kept"_s);
        // The last view going clears what it showed.
        messenger.detachView();
        QVERIFY(!messenger.exists());
        QCOMPARE(messenger.currentId(), 0);
    }

    void aNewerSnackBarReplacesTheCurrent()
    {
        AppMessenger messenger;
        messenger.attachView();
        QSignalSpy hidden(&messenger, &AppMessenger::snackBarHidden);
        int runs = 0;
        AppMessenger::SnackBar first;
        first.text = u"first"_s;
        first.actionLabel = u"Go"_s;
        first.action = [&runs] { ++runs; };
        messenger.show(first);
        // Taken before the second text is shown, as currentId() then moves on to the new snack
        // bar.
        const int firstId = messenger.currentId();
        messenger.showText(u"second"_s);
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(hidden[0][0].toInt(), firstId);
        // The replaced one's action is gone with it.
        messenger.triggerAction(firstId);
        QCOMPARE(runs, 0);
        QCOMPARE(messenger.current().text, u"second"_s);
        // A stale dismissal leaves the current one alone.
        messenger.dismissed(firstId);
        QCOMPARE(messenger.current().text, u"second"_s);
        messenger.dismissed(messenger.currentId());
        QCOMPARE(messenger.currentId(), 0);
    }

    void anActionRunsOnce()
    {
        AppMessenger messenger;
        messenger.attachView();
        int runs = 0;
        AppMessenger::SnackBar snackBar;
        snackBar.text = u"nudge"_s;
        snackBar.duration = std::chrono::milliseconds(0);
        snackBar.actionLabel = u"Update"_s;
        snackBar.action = [&runs] { ++runs; };
        QSignalSpy shown(&messenger, &AppMessenger::snackBarShown);
        messenger.show(snackBar);
        QVERIFY(shown[0][4].toBool()); // no time limit: the view offers a close button
        const int id = messenger.currentId();
        messenger.triggerAction(id);
        // The first call has already cleared the snack bar, so this id is stale and the action
        // does not run again.
        messenger.triggerAction(id);
        QCOMPARE(runs, 1);
        QCOMPARE(messenger.currentId(), 0);
    }
};

// Written out because one program runs two test classes. The application object comes first and
// outlives both, since the network and the polling waits need its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestAppMessenger messenger;
        status |= QTest::qExec(&messenger, argc, argv);
    }
    {
        TestUpdateGate gate;
        // qExec returns the number of failures, and combining with OR keeps any non-zero result: 2
        // and 0 give 2, so a later pass cannot hide an earlier failure.
        status |= QTest::qExec(&gate, argc, argv);
    }
    return status;
}

#include "tst_update_gate.moc"
