// The alarm screens in the whole window from the real Main.qml over a real container: the ring screen
// that the shell shows while the ringing alarm holds one (Snooze and Dismiss end the ringing, and the
// shell then removes it), the list of this and the other devices' alarms on "/alarms", and the editor.
// Screenshots in both themes on a real X server.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/alarms/AlarmEditModel.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SampleValues.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinAlarms.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {
Alarm ringingAlarm(int snoozeMinutes)
{
    Alarm a;
    a.id = 5000;
    a.hour = 6;
    a.minute = 30;
    a.snoozeMinutes = snoozeMinutes;
    a.station = station(u"s1"_s, u"Radio Loopback, the morning programme of the long name"_s, u"http://127.0.0.1:9/live"_s);
    return a;
}
} // namespace

class TestAlarmScreens : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinAlarms> alarmSet;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    QVariant pushed; // what the navigator's push answers
    int depth() { return navigator()->property("depth").toInt(); }
    QString textOf(const QString &name) { return item(name) ? item(name)->property("text").toString() : QString(); }

    void start()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir.filePath(u"prefs-%1.ini"_s.arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        container = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->rootContext()->setContextProperty(u"appContainer"_s, container.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(480, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(item(u"homeScreen"_s));
    }

private slots:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        // Over the demo's: this test's handle on the alarm set.
        alarmSet = installAlarmRoutes(server);
    }
    void cleanup()
    {
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        container.reset();
    }

    void theRingScreenFollowsTheRingingAlarmAndItsButtonsEndIt()
    {
        start();
        QQuickItem *home = top();
        RingingAlarm &ringing = container->ringingAlarm();
        ringing.set(ringingAlarm(9));
        QTRY_COMPARE(top()->objectName(), u"alarmRingScreen"_s);
        QCOMPARE(depth(), 2);
        QCOMPARE(textOf(u"alarmSnoozeButton"_s), u"Snooze 9 min"_s);
        QCOMPARE(textOf(u"alarmDismissButton"_s), u"Dismiss"_s);
        QCOMPARE(textOf(u"alarmRingStation"_s), ringingAlarm(9).station.name);
        // The clock of now (or of the minute before, when one ended in between).
        const QString shown = textOf(u"alarmRingTime"_s);
        QVERIFY2(shown == timeOfDayText(QTime::currentTime()) || shown == timeOfDayText(QTime::currentTime().addSecs(-60)),
                 qPrintable(shown));

        // Dismiss ends the ringing; the shell then takes the screen away.
        QVERIFY(click(u"alarmDismissButton"_s));
        QTRY_VERIFY(!ringing.ringing());
        QTRY_COMPARE(top(), home);

        // Snooze does the same (and books nothing on this build).
        ringing.set(ringingAlarm(15));
        QTRY_COMPARE(top()->objectName(), u"alarmRingScreen"_s);
        QCOMPARE(textOf(u"alarmSnoozeButton"_s), u"Snooze 15 min"_s);
        QVERIFY(click(u"alarmSnoozeButton"_s));
        QTRY_VERIFY(!ringing.ringing());
        QTRY_COMPARE(top(), home);
    }

    // Signed in, the drawer offers the alarms; the list opens on what this device keeps, read at once,
    // under its one line on where alarms ring.
    void theDrawerOpensTheListWithTheStoredAlarms()
    {
        Alarm stored = ringingAlarm(9);
        {
            Preferences prefs(dir.filePath(u"prefs-%1.ini"_s.arg(QString::fromLatin1(QTest::currentTestFunction()))));
            prefs.setText(AlarmsNotifier::kListKey,
                          QString::fromUtf8(json::Value::array({stored.toJson()}).toJson()));
        }
        start();
        QQuickItem *drawerButton = shown(u"drawerButton"_s);
        QVERIFY(drawerButton);
        QVERIFY(click(u"drawerButton"_s));
        QTRY_VERIFY(shown(u"drawerEntries"_s));
        QVERIFY(!item(u"drawerEntry_alarms"_s)); // signed out: not offered
        container->quillon().store().beginSession(u"alarm-drawer"_s, QDateTime::currentDateTimeUtc().addSecs(3600),
                                                  std::nullopt, u"alarm-drawer"_s);
        QTRY_VERIFY(shown(u"drawerEntry_alarms"_s));
        QCOMPARE(textOf(u"drawerEntry_alarms"_s), u"Alarms"_s);
        QVERIFY(click(u"drawerEntry_alarms"_s));
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        QCOMPARE(textOf(u"alarmsNote"_s), u"Alarms ring on your phone; this computer keeps them in step."_s);
        QVERIFY(shown(u"alarmsNote"_s));
        QTRY_VERIFY(shown(u"alarmTile_%1"_s.arg(stored.id)));
        QVERIFY(!shown(u"alarmsEmpty"_s));
    }

    void theListShowsBothListsAndSaysHowACancelWent()
    {
        start();
        container->quillon().store().setOidcTokens(u"alarm-screens"_s, QDateTime::currentDateTimeUtc().addSecs(3600),
                                                   std::nullopt);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"/alarms"_s)));
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        QVERIFY(shown(u"alarmsEmpty"_s));

        // Only other devices' alarms: the list with its heading and their rows.
        RemoteAlarm row = RemoteAlarm::fromJson(QJsonObject{{u"id"_s, u"far-row"_s}, {u"deviceId"_s, u"other"_s},
                                                            {u"hour"_s, 7}, {u"minute"_s, 5},
                                                            {u"station"_s, QJsonObject{{u"name"_s, u"Far FM"_s}}}});
        container->otherDeviceAlarms().set({row});
        QTRY_VERIFY(!shown(u"alarmsEmpty"_s));
        QVERIFY(shown(u"otherDevicesHeading"_s));
        QTRY_VERIFY(shown(u"remoteAlarmTile_far-row"_s)); // the list lays its rows out on its next frame

        // A cancel the server confirms (404: gone already) says the other device stops it.
        QVERIFY(click(u"cancelRemoteAlarm_far-row"_s));
        QTRY_COMPARE(text(u"appSnackText"_s), AlarmsScreenModel::kCancelled);
        QTRY_VERIFY(!shown(u"remoteAlarmTile_far-row"_s));
        // A cancel that fails says so.
        container->otherDeviceAlarms().set({row});
        server.script("DELETE", "/api/alarms/*", StandinResponse::empty(500), 2);
        QTRY_VERIFY(shown(u"cancelRemoteAlarm_far-row"_s));
        QVERIFY(click(u"cancelRemoteAlarm_far-row"_s));
        QTRY_COMPARE(text(u"appSnackText"_s), u"Cancel failed: Exception: HTTP 500"_s);
        server.clearScripts();

        // This device's alarm, switched off from its row.
        Alarm mine = ringingAlarm(9);
        mine.id = container->alarms().allocateId();
        await(container->alarms().save(mine));
        const QString tile = u"alarmSwitch_%1"_s.arg(mine.id);
        QTRY_VERIFY(shown(tile));
        QTest::mouseClick(window, Qt::LeftButton, {}, shown(tile)->mapToScene(QPointF(shown(tile)->width() / 2, shown(tile)->height() / 2)).toPoint());
        QTRY_VERIFY(!container->alarms().find(mine.id)->enabled);
    }

    // Each list of alarms is one Tab stop, its current row: Down moves to the next alarm, Space turns
    // it off as its switch does, one Tab leaves the list and one Shift+Tab comes back to that alarm;
    // Delete cancels another device's alarm as its button does.
    void theAlarmListsAreOneTabStopEach()
    {
        start();
        container->quillon().store().setOidcTokens(u"alarm-keys"_s, QDateTime::currentDateTimeUtc().addSecs(3600),
                                                   std::nullopt);
        Alarm first = ringingAlarm(9);
        first.id = container->alarms().allocateId();
        await(container->alarms().save(first));
        Alarm second = ringingAlarm(5);
        second.id = container->alarms().allocateId();
        await(container->alarms().save(second));
        container->otherDeviceAlarms().set(
            {RemoteAlarm::fromJson(QJsonObject{{u"id"_s, u"far-1"_s}, {u"deviceId"_s, u"other"_s}, {u"hour"_s, 7},
                                               {u"minute"_s, 5}, {u"station"_s, QJsonObject{{u"name"_s, u"Far FM"_s}}}}),
             RemoteAlarm::fromJson(QJsonObject{{u"id"_s, u"far-2"_s}, {u"deviceId"_s, u"other"_s}, {u"hour"_s, 8},
                                               {u"minute"_s, 0}, {u"station"_s, QJsonObject{{u"name"_s, u"Near FM"_s}}}})});
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"/alarms"_s)));
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        QTRY_VERIFY(shown(u"alarmTile_%1"_s.arg(second.id)));
        QTRY_VERIFY(shown(u"remoteAlarmTile_far-2"_s));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        const auto at = [&] { return focusedName(window); };
        QVERIFY(tabUntil(window, u"alarmTile_%1"_s.arg(first.id)));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(at(), u"alarmTile_%1"_s.arg(second.id));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(!container->alarms().find(second.id)->enabled);
        QVERIFY(container->alarms().find(first.id)->enabled);
        QCOMPARE(at(), u"alarmTile_%1"_s.arg(second.id));
        // One stop each way: the list of this device's alarms, then the other devices' list.
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY2(!at().startsWith(u"alarmTile_"_s), qPrintable(at()));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(at(), u"alarmTile_%1"_s.arg(second.id));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(at(), u"remoteAlarmTile_far-1"_s);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(at(), u"remoteAlarmTile_far-2"_s);
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(!at().startsWith(u"remoteAlarmTile_"_s), qPrintable(at()));
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(at(), u"remoteAlarmTile_far-2"_s);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(at(), u"alarmTile_%1"_s.arg(second.id));
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_COMPARE(text(u"appSnackText"_s), AlarmsScreenModel::kCancelled);
    }

    void theEditorMakesANewAlarm()
    {
        start();
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"AlarmEditScreen"_s), Q_ARG(QVariant, QVariantMap())));
        QTRY_COMPARE(top()->objectName(), u"alarmEditScreen"_s);
        auto *model = top()->property("model").value<AlarmEditModel *>();
        QVERIFY(model);
        QCOMPARE(model->title(), u"New Alarm"_s);
        QVERIFY(!shown(u"deleteAlarm"_s));
        QCOMPARE(text(u"alarmDaysNote"_s), AlarmEditModel::kOnceNote);
        QCOMPARE(text(u"alarmStationName"_s), u"Choose a station"_s);
        QCOMPARE(text(u"alarmTimeButton"_s), timeOfDayText(QTime(7, 0)));
        QVERIFY(!shown(u"saveAlarmButton"_s)->isEnabled());

        // The time picker gives its wheels' time.
        QVERIFY(click(u"alarmTimeButton"_s));
        QTRY_VERIFY(shown(u"alarmTimeHours"_s));
        shown(u"alarmTimeHours"_s)->setProperty("currentIndex", 6);
        shown(u"alarmTimeMinutes"_s)->setProperty("currentIndex", 45);
        QObject *picker = top()->findChild<QObject *>(u"alarmTimePicker"_s);
        QVERIFY(picker);
        QVERIFY(QMetaObject::invokeMethod(picker, "accept"));
        QTRY_COMPARE(text(u"alarmTimeButton"_s), timeOfDayText(QTime(6, 45)));

        // The day chips set the repeat days, and the note names them.
        QTRY_VERIFY(!shown(u"alarmTimeHours"_s)); // the picker has gone, with its dimmed backdrop
        const auto tapChip = [this](int day) {
            QQuickItem *chip = shown(u"weekdayChip_%1"_s.arg(day));
            QVERIFY(chip);
            const QPointF at = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
            QVERIFY2(at.y() < window->height(), "the chip is below the window's edge");
            QTest::mouseClick(window, Qt::LeftButton, {}, chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        };
        tapChip(1);
        tapChip(3);
        QTRY_COMPARE(text(u"alarmDaysNote"_s), u"Mon, Wed"_s);
        tapChip(3);
        QTRY_COMPARE(text(u"alarmDaysNote"_s), u"Mon"_s);
        QCOMPARE(model->days(), (QList<int>{1}));

        model->setStation(QVariant::fromValue(ringingAlarm(9).station));
        QTRY_VERIFY(shown(u"saveAlarmButton"_s)->isEnabled());
        QVERIFY(click(u"saveAlarmButton"_s));
        QTRY_COMPARE(container->alarms().count(), 1);
        const Alarm saved = container->alarms().state().first();
        QCOMPARE(saved.id, 5000);
        QCOMPARE(saved.hour, 6);
        QCOMPARE(saved.minute, 45);
        QCOMPARE(saved.snoozeMinutes, 9);
        QCOMPARE(saved.rampSeconds, 60);
        QCOMPARE(*saved.days, (Alarm::Days{1}));
        QTRY_VERIFY(top()->objectName() != u"alarmEditScreen"_s);
    }

    // From a fresh window by keys alone: the drawer, Alarms, "+", a station from the picker, Save. Every
    // stop on the way shows its focus, and the alarm is made.
    void anAlarmIsMadeByKeysAlone()
    {
        start();
        container->quillon().store().beginSession(u"alarm-keys"_s, QDateTime::currentDateTimeUtc().addSecs(3600),
                                                  std::nullopt, u"alarm-keys"_s);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto focusIn = [this](const QString &name) {
            for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == name)
                    return at;
            return static_cast<QQuickItem *>(nullptr);
        };
        // Tab (or the given key) until the named item has the focus, with its mark.
        const auto keyTo = [&](const QString &name, Qt::Key key = Qt::Key_Tab) {
            for (int i = 0; i < 60 && !focusIn(name); ++i)
                QTest::keyClick(window, key);
            QQuickItem *at = focusIn(name);
            return at && at->property("visualFocus").toBool();
        };
        QVERIFY2(keyTo(u"drawerButton"_s), "the drawer button");
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(shown(u"drawerEntry_alarms"_s));
        QVERIFY2(keyTo(u"drawerEntry_alarms"_s), "the drawer's Alarms");
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        QTRY_VERIFY(shown(u"addAlarmButton"_s));
        QVERIFY2(keyTo(u"addAlarmButton"_s), "the list's +");
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(top()->objectName(), u"alarmEditScreen"_s);
        QVERIFY(!shown(u"saveAlarmButton"_s)->isEnabled());

        QVERIFY2(keyTo(u"alarmStationRow"_s), "the editor's station row");
        QTest::keyClick(window, Qt::Key_Return);
        QObject *picker = nullptr;
        QTRY_VERIFY((picker = window->findChild<QObject *>(u"stationPickerSheet"_s)) && picker->property("opened").toBool());
        QTRY_VERIFY(item(u"stationPickerRow_1"_s));
        QVERIFY2(keyTo(u"stationPickerRow_1"_s), "a row of the picker");
        const QString chosen = findItem(focusIn(u"stationPickerRow_1"_s), u"stationPickerName"_s)->property("text").toString();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QTRY_COMPARE(text(u"alarmStationName"_s), chosen);
        QVERIFY2(keyTo(u"saveAlarmButton"_s), "Save Alarm");
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(container->alarms().count(), 1);
        QCOMPARE(container->alarms().state().first().station.name, chosen);
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start();
        const auto shoot = [&](const QString &name) {
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                container->quillon().store().setThemeMode(mode);
                QTRY_VERIFY(!container->appTheme().isAnimating());
                QVERIFY(saveScreenshot(window, shots, name + (mode == ThemeMode::Dark ? u"-dark.png"_s : u"-light.png"_s), 500));
            }
        };
        // The drawer, signed in, with its way to the alarms.
        container->quillon().store().beginSession(u"alarm-shots"_s, QDateTime::currentDateTimeUtc().addSecs(3600),
                                                  std::nullopt, u"alarm-shots"_s);
        QVERIFY(click(u"drawerButton"_s));
        QTRY_VERIFY(shown(u"drawerEntry_alarms"_s));
        QObject *drawer = item(u"homeScreen"_s)->property("drawer").value<QObject *>();
        QVERIFY(drawer);
        QTRY_COMPARE(drawer->property("position").toReal(), 1.0); // done sliding in
        shoot(u"alarm-drawer"_s);
        QVERIFY(click(u"drawerEntry_alarms"_s));
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
        QTRY_VERIFY(settled());

        // The list with one alarm of each kind, and the editor of this device's.
        Alarm mine = ringingAlarm(9);
        mine.remoteId = u"mine"_s;
        await(container->alarms().save(mine));
        container->otherDeviceAlarms().set({RemoteAlarm::fromJson(
            QJsonObject{{u"id"_s, u"far-row"_s}, {u"deviceName"_s, u"Kitchen tablet"_s}, {u"hour"_s, 7}, {u"minute"_s, 5},
                        {u"enabled"_s, false}, {u"station"_s, QJsonObject{{u"name"_s, u"Far FM"_s}}}})});
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"/alarms"_s)));
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        shoot(u"alarm-list"_s);
        QVERIFY(click(u"alarmTile_5000"_s));
        QTRY_COMPARE(top()->objectName(), u"alarmEditScreen"_s);
        shoot(u"alarm-edit"_s);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));

        container->ringingAlarm().set(ringingAlarm(9));
        QTRY_COMPARE(top()->objectName(), u"alarmRingScreen"_s);
        shoot(u"alarm-ring"_s);
    }
};

QTEST_MAIN(TestAlarmScreens)
#include "tst_alarm_screens.moc"
