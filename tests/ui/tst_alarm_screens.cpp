// The alarm ring screen in the whole window from the real Main.qml over a real container: the shell
// shows it while the ringing alarm holds one, Snooze and Dismiss end the ringing, and the shell then
// removes it. Screenshots in both themes on a real X server.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "QuickItems.h"
#include "SampleValues.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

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
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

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
        installConfigRoutes(server);
        installAccountRoutes(server);
    }
    void cleanup()
    {
        engine.reset();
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

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start();
        container->ringingAlarm().set(ringingAlarm(9));
        QTRY_COMPARE(top()->objectName(), u"alarmRingScreen"_s);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            container->quillon().store().setThemeMode(mode);
            QTRY_VERIFY(!container->appTheme().isAnimating());
            QVERIFY(saveScreenshot(window, shots,
                                   mode == ThemeMode::Dark ? u"alarm-ring-dark.png"_s : u"alarm-ring-light.png"_s, 500));
        }
    }
};

QTEST_MAIN(TestAlarmScreens)
#include "tst_alarm_screens.moc"
