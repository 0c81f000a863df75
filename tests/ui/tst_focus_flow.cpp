// Where the keyboard focus goes when its control leaves the user's sight, from a fresh window of the
// real Main.qml against the stand-in's demo data, by keys alone: back from a screen to the control that
// opened it, with its mark, and after an action that takes the focused control away (Stop, a move to a
// folder, a delete, a save in the editor, leaving a folder, Subscribe) to the nearest sensible control,
// so that the next Tab goes on from there instead of from the window's first control.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "models/RadioStation.h"
#include "providers/admin/AdminAccess.h"
#include "providers/playback/AudioNotifier.h"
#include "quillon/providers/Quillon.h"

#include "AppWindow.h"
#include "GoingBack.h"
#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,
    "flags":{"recordings":true,"scheduledRecordings":true,"remoteControl":false},
    "nav":{"homeTabs":["browse","myStations","recordings"]}})";

} // namespace

class TestFocusFlow : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickItem> marked; // a stop the walk noted, to be found again
    int accounts = 0;

    void start()
    {
        container = appWindowContainer(server.baseUrl(), dir);
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        // An account of its own per run: one row's deletions are not the next one's library.
        signInAs(container->quillon().store(), u"flow-%1-%2"_qs.arg(QString::fromLatin1(QTest::currentDataTag()))
                                                   .arg(++accounts));
        QTRY_VERIFY(item(u"homeScreen"_qs));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    QQuickItem *focusIn(const QString &name) const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return at;
        return nullptr;
    }
    bool inPopup() const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return true;
        return false;
    }
    // No popup shows, nor is one still on its way out (an open popup takes Escape for itself).
    bool noPopupShows() const
    {
        QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        for (QQuickItem *layer : root->childItems())
            if (layer->inherits("QQuickOverlay"))
                for (QQuickItem *popup : layer->childItems())
                    if (popup->inherits("QQuickPopupItem") && popup->isVisible())
                        return false;
        return true;
    }
    // Tab until the focus lies in the named item; empty when it got there with the keys' mark.
    QString keyTo(const QString &name, bool back = false)
    {
        QStringList met;
        for (int i = 0; i < 80 && !focusIn(name); ++i) {
            QTest::keyClick(window, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QTest::qWait(10);
            met << focusedName(window);
        }
        if (!focusIn(name))
            return u"never reached "_qs + name + u" past "_qs + met.join(u", "_qs);
        (void)QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 1000);
        return focusMarkProblem(window);
    }
    // Down until the focus is in the named row of the list that has it; empty when it got there with
    // the keys' mark.
    QString downTo(const QString &name)
    {
        QStringList met;
        for (int i = 0; i < 40 && !focusIn(name); ++i) {
            QTest::keyClick(window, Qt::Key_Down);
            QTest::qWait(10);
            met << focusedName(window);
        }
        if (!focusIn(name))
            return u"never reached "_qs + name + u" past "_qs + met.join(u", "_qs);
        (void)QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 1000);
        return focusMarkProblem(window);
    }
    // One step of a walk: "tab:NAME" and "backtab:NAME" (Tab until the focus is in NAME, with its mark),
    // "down:NAME" (Down in a list until its row NAME has the focus, with its mark),
    // "key:Return|Space|Escape|Down", "type:TEXT", "wait:NAME" (until NAME shows), "gone:NAME" (until it
    // no longer shows), "on:NAME" (the focus comes to rest in NAME, with its mark), "screen:NAME" (until
    // the stack's top is NAME), "mark" (note the focused stop), "play" (a station plays), "admin" (the
    // account becomes an administrator's).
    void step(const QString &s)
    {
        const QString arg = s.section(u':', 1);
        if (s.startsWith(u"tab:") || s.startsWith(u"backtab:")) {
            QTRY_VERIFY2(settled(), qPrintable(s));
            const QString problem = keyTo(arg, s.startsWith(u"backtab:"));
            QVERIFY2(problem.isEmpty(), qPrintable(s + u": "_qs + problem));
        } else if (s.startsWith(u"down:")) {
            QTRY_VERIFY2(settled(), qPrintable(s));
            const QString problem = downTo(arg);
            QVERIFY2(problem.isEmpty(), qPrintable(s + u": "_qs + problem));
        } else if (s.startsWith(u"key:")) {
            static const QHash<QString, Qt::Key> keys{{u"Return"_qs, Qt::Key_Return}, {u"Space"_qs, Qt::Key_Space},
                                                      {u"Escape"_qs, Qt::Key_Escape}, {u"Down"_qs, Qt::Key_Down},
                                                      {u"Menu"_qs, Qt::Key_Menu}};
            QTest::keyClick(window, keys.value(arg));
        } else if (s.startsWith(u"type:")) {
            for (const QChar c : arg)
                QTest::keyClick(window, c.toLatin1());
        } else if (s.startsWith(u"wait:")) {
            QTRY_VERIFY_WITH_TIMEOUT(shown(arg), 10000);
        } else if (s.startsWith(u"gone:")) {
            QTRY_VERIFY_WITH_TIMEOUT(!shown(arg), 10000);
        } else if (s.startsWith(u"screen:")) {
            QTRY_COMPARE(top()->objectName(), arg);
            QTRY_VERIFY(settled());
        } else if (s.startsWith(u"popup")) {
            QTRY_VERIFY2(inPopup(), qPrintable(focusedName(window)));
        } else if (s == u"mark") {
            marked = window->activeFocusItem();
        } else if (s.startsWith(u"on:")) {
            QTRY_VERIFY2_WITH_TIMEOUT(focusIn(arg),
                                      qPrintable(s + u": the focus is on "_qs + focusedName(window)), 10000);
            QTRY_COMPARE(focusMarkProblem(window), QString());
        } else if (s == u"admin") {
            signInAs(container->quillon().store(), u"admin-token"_qs);
            QTRY_VERIFY_WITH_TIMEOUT(container->adminAccess().isAdmin(), 10000);
        } else if (s == u"play") {
            RadioStation station;
            station.stationUuid = u"flow-1"_qs;
            station.name = u"Loop FM"_qs;
            station.url = icecast.mountUrl(u"/live"_qs).toString();
            container->audioPlayer().playStation(station);
            QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
            QTRY_VERIFY(shown(u"playerBarStop"_qs));
        } else {
            QFAIL(qPrintable(u"no such step: "_qs + s));
        }
    }
    void walk(const QStringList &steps)
    {
        for (const QString &s : steps) {
            step(s);
            if (QTest::currentTestFailed())
                return;
        }
    }
    // The focus is where `expected` says ("=mark": the stop the walk noted; "row:NAME": the row NAME or a
    // control inside it), with the keys' mark.
    void focusIsOn(const QString &expected)
    {
        const auto there = [&] {
            if (expected == u"=mark")
                return marked && window->activeFocusItem() == marked;
            if (expected.startsWith(u"row:"))
                return focusIn(expected.mid(4)) != nullptr;
            return focusedName(window) == expected;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(there(), qPrintable(u"the focus is on "_qs + focusedName(window) + u", not "_qs
                                                      + (expected == u"=mark" && marked ? marked->objectName() : expected)),
                                  10000);
        QTRY_COMPARE(focusMarkProblem(window), QString());
    }

    // The administrator's editorial lists by the drawer and the section menu, on the row of a station.
    static QStringList editorialRow(const QString &uuid)
    {
        return {u"admin"_qs, u"tab:drawerButton"_qs, u"key:Return"_qs, u"popup"_qs, u"tab:drawerEntry_admin"_qs,
                u"key:Return"_qs, u"screen:adminHomeScreen"_qs, u"tab:adminSectionMenu"_qs, u"key:Return"_qs,
                u"popup"_qs, u"tab:adminSection_stations"_qs, u"key:Return"_qs,
                u"screen:editorialListsScreen"_qs, u"wait:editorialRow_"_qs + uuid, u"tab:editorialRow_"_qs + uuid};
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installDemoRoutes(server, {icecast.mountUrl(u"/live"_qs).toString(), {}});
        installConfigRoutes(server, kConfig);
    }
    void cleanup()
    {
        window = nullptr;
        closeAppWindow(engine, container);
    }

    // Back from a screen, by each way back, to the control that opened it, with its mark.
    void goingBackReturnsTheFocus_data()
    {
        QTest::addColumn<QStringList>("reach");  // from the fresh window to the opener, focused
        QTest::addColumn<QStringList>("open");   // from the opener to the screen above
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("how");
        const QStringList row{u"tab:homeTab_browse"_qs, u"key:Space"_qs, u"wait:stationTile"_qs, u"tab:stationTile"_qs};
        const QStringList drawer{u"tab:drawerButton"_qs, u"key:Return"_qs, u"popup"_qs};
        for (const char *how : {"arrow", "escape", "alt+left", "mouse back"})
            QTest::addRow("station row, %s", how) << row << QStringList{u"key:Return"_qs} << u"stationDetailScreen"_qs
                                                  << QString::fromLatin1(how);
        QTest::newRow("tag chip")
            << (row + QStringList{u"key:Return"_qs, u"screen:stationDetailScreen"_qs, u"wait:tagChip"_qs, u"tab:tagChip"_qs})
            << QStringList{u"key:Return"_qs} << u"stationCollectionScreen"_qs << u"escape"_qs;
        QTest::newRow("search result")
            << QStringList{u"tab:searchButton"_qs, u"key:Space"_qs, u"type:jazz"_qs, u"wait:stationTile"_qs,
                           u"tab:stationTile"_qs}
            << QStringList{u"key:Return"_qs} << u"stationDetailScreen"_qs << u"escape"_qs;
        QTest::newRow("menu button") << QStringList{u"tab:drawerButton"_qs}
                                     << QStringList{u"key:Return"_qs, u"popup"_qs, u"tab:drawerEntry_settings"_qs,
                                                    u"key:Return"_qs}
                                     << u"settingsScreen"_qs << u"escape"_qs;
        QTest::newRow("calendar button")
            << QStringList{u"tab:homeTab_recordings"_qs, u"key:Space"_qs, u"wait:recordingsScheduled"_qs,
                           u"tab:recordingsScheduled"_qs}
            << QStringList{u"key:Space"_qs} << u"scheduledRecordingsScreen"_qs << u"alt+left"_qs;
        QTest::newRow("Send feedback")
            << (drawer + QStringList{u"tab:drawerEntry_about"_qs, u"key:Return"_qs, u"screen:aboutScreen"_qs,
                                     u"wait:sendFeedback"_qs, u"tab:sendFeedback"_qs})
            << QStringList{u"key:Return"_qs} << u"feedbackScreen"_qs << u"escape"_qs;
    }
    void goingBackReturnsTheFocus()
    {
        QFETCH(QStringList, reach);
        QFETCH(QStringList, open);
        QFETCH(QString, screen);
        QFETCH(QString, how);
        start();
        walk(reach);
        if (QTest::currentTestFailed())
            return;
        QPointer<QQuickItem> opener = window->activeFocusItem();
        const QString name = focusedName(window);
        QQuickItem *below = top();
        walk(open + QStringList{u"screen:"_qs + screen});
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(noPopupShows());
        goBack(window, how, findItem(top(), u"backButton"_qs), QPoint(window->width() / 2, window->height() / 2));
        QTRY_COMPARE(top(), below);
        QTRY_VERIFY2(opener && window->activeFocusItem() == opener.data(),
                     qPrintable(u"the focus is on "_qs + focusedName(window) + u", not "_qs + name));
        QTRY_COMPARE(focusMarkProblem(window), QString());
    }

    // An action takes the focused control away: the focus goes to the nearest sensible control, with
    // its mark.
    void theFocusStaysNearAfterAnAction_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        const QStringList recordings{u"tab:homeTab_recordings"_qs, u"key:Space"_qs, u"wait:recordingRow_demo-r07"_qs};
        // The row's menu, and one of its entries.
        const auto menu = [](const QString &row, const QString &entry) {
            return QStringList{u"tab:recordingsList"_qs, u"down:"_qs + row, u"key:Menu"_qs, u"popup"_qs,
                               u"tab:"_qs + entry, u"key:Space"_qs};
        };
        const QStringList deleteIt{u"popup"_qs, u"tab:choice_delete"_qs, u"key:Space"_qs};
        // Jazz › Live sets holds two recordings and no folder.
        const QStringList liveSets =
            recordings + QStringList{u"tab:recordingsList"_qs, u"down:folderRow_demo-f-jazz"_qs, u"key:Return"_qs,
                                     u"wait:folderRow_demo-f-live"_qs, u"down:folderRow_demo-f-live"_qs,
                                     u"key:Return"_qs, u"wait:recordingRow_demo-r03"_qs};
        const QStringList editorial = editorialRow(u"dup2-1"_qs) + QStringList{u"mark"_qs};
        QTest::newRow("stop: before the bar")
            << QStringList{u"play"_qs, u"tab:playerBar"_qs, u"key:Tab"_qs} << u"=mark"_qs;
        QTest::newRow("delete: the next row")
            << (recordings + menu(u"recordingRow_demo-r07"_qs, u"menuDelete"_qs)
                + QStringList{u"popup"_qs, u"tab:choice_delete"_qs, u"key:Space"_qs})
            << u"row:recordingRow_demo-r09"_qs;
        QTest::newRow("delete: the last row, the one before")
            << (recordings + menu(u"recordingRow_demo-r12"_qs, u"menuDelete"_qs) + deleteIt)
            << u"row:recordingRow_demo-r10"_qs;
        QTest::newRow("delete: the only row, the control before the list")
            << (liveSets + menu(u"recordingRow_demo-r03"_qs, u"menuDelete"_qs) + deleteIt +
                QStringList{u"gone:recordingRow_demo-r03"_qs} +
                menu(u"recordingRow_demo-r04"_qs, u"menuDelete"_qs) + deleteIt +
                QStringList{u"gone:recordingRow_demo-r04"_qs})
            << u"scheduleStrip"_qs;
        QTest::newRow("move to a folder: the next row")
            << (recordings + menu(u"recordingRow_demo-r07"_qs, u"menuMove"_qs)
                + QStringList{u"popup"_qs, u"down:folderPickerRow_1"_qs, u"key:Return"_qs})
            << u"row:recordingRow_demo-r09"_qs;
        QTest::newRow("save in the editor: the row saved")
            << (recordings + menu(u"recordingRow_demo-r07"_qs, u"menuEdit"_qs)
                + QStringList{u"screen:recordingEditScreen"_qs, u"tab:titleField"_qs, u"type:X"_qs,
                              u"backtab:saveButton"_qs, u"key:Space"_qs, u"screen:homeScreen"_qs})
            << u"row:recordingRow_demo-r07"_qs;
        // The saved form keeps the focus though its save button stays disabled; back, it is the row's.
        QTest::newRow("save in the station editor: the form, then its row")
            << (editorial + QStringList{u"key:Return"_qs, u"screen:stationEditorScreen"_qs,
                                        u"tab:hiddenSwitch"_qs, u"key:Space"_qs, u"tab:saveOverride"_qs,
                                        u"key:Space"_qs, u"on:stationEditorForm"_qs, u"key:Escape"_qs,
                                        u"screen:editorialListsScreen"_qs})
            << u"=mark"_qs;
        // Added from the list's tab, back on the add button; edited from its row's detail, back on Edit, and
        // the list read again gives the row back with its mark.
        QTest::newRow("save in the own-station editor: the row saved")
            << QStringList{u"tab:homeTab_myStations"_qs, u"key:Space"_qs, u"wait:addStationButton"_qs,
                           u"tab:addStationButton"_qs, u"key:Space"_qs, u"screen:stationEditScreen"_qs,
                           u"tab:field_name"_qs, u"type:Loop"_qs, u"tab:field_url"_qs,
                           u"type:http://127.0.0.1:9/x"_qs, u"tab:saveButton"_qs, u"key:Space"_qs,
                           u"screen:homeScreen"_qs, u"on:addStationButton"_qs, u"wait:stationTile"_qs,
                           u"backtab:stationTile"_qs, u"key:Return"_qs, u"screen:stationDetailScreen"_qs,
                           u"tab:editStation"_qs, u"key:Space"_qs, u"screen:stationEditScreen"_qs,
                           u"tab:field_name"_qs, u"type:X"_qs, u"tab:saveButton"_qs, u"key:Space"_qs,
                           u"screen:stationDetailScreen"_qs, u"on:editStation"_qs, u"key:Escape"_qs,
                           u"screen:homeScreen"_qs}
            << u"row:stationTile"_qs;
        QTest::newRow("Subscribe: the button that took its place")
            << QStringList{u"tab:drawerButton"_qs, u"key:Return"_qs, u"popup"_qs, u"tab:drawerEntry_podcasts"_qs,
                           u"key:Return"_qs, u"screen:podcastsScreen"_qs, u"wait:podcastShowRow"_qs,
                           u"tab:podcastShowRow"_qs, u"key:Return"_qs, u"screen:podcastDetailScreen"_qs,
                           u"wait:subscribeButton"_qs, u"tab:subscribeButton"_qs, u"key:Space"_qs}
            << u"subscribeButton"_qs;
        QTest::newRow("leaving a folder: its row")
            << (recordings + QStringList{u"tab:recordingsList"_qs, u"down:folderRow_demo-f-jazz"_qs, u"key:Return"_qs,
                                         u"wait:recordingRow_demo-r01"_qs, u"down:recordingRow_demo-r01"_qs,
                                         u"key:Escape"_qs})
            << u"row:folderRow_demo-f-jazz"_qs;
    }
    void theFocusStaysNearAfterAnAction()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        start();
        // The stop before the player bar is noted on the way: Shift+Tab from the bar's first stop.
        if (steps.contains(u"key:Tab"_qs)) {
            walk(steps.mid(0, steps.indexOf(u"key:Tab"_qs)));
            if (QTest::currentTestFailed())
                return;
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
            step(u"mark"_qs);
            QVERIFY(!focusIn(u"playerBar"_qs));
            walk({u"tab:playerBarStop"_qs, u"key:Space"_qs});
            QTRY_VERIFY(!shown(u"playerBar"_qs));
        } else {
            walk(steps);
        }
        if (QTest::currentTestFailed())
            return;
        focusIsOn(expected);
    }
};

QTEST_MAIN(TestFocusFlow)
#include "tst_focus_flow.moc"
