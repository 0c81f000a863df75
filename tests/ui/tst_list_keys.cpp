// Every list of the app is one stop of the Tab order, from a fresh window of the real Main.qml against
// the stand-in's demo data: Tab into a list lands on its current row, the arrows move the current row,
// one Tab leaves the list and one Shift+Tab comes back to the same row (and the other way round). Then,
// for each kind of row, its own keys: Space plays a station, Enter opens, the menu key opens a row's
// menu, Delete cancels a schedule. Every stop shows the keys' mark.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "models/Podcast.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "providers/playback/AudioNotifier.h"
#include "quillon/providers/Quillon.h"

#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "AppWindow.h"
#include "SceneGraphFlush.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
// The ways from the home screen to a list, by keys.
enum class Way { TopVoted, Search, Recordings, Folder, Schedules, Podcasts, Episodes, MyStations };
} // namespace
Q_DECLARE_METATYPE(Way)

class TestListKeys : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    void start()
    {
        container = appWindowContainer(server.baseUrl(), dir);
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        window->resize(480, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(item(u"homeScreen"_qs));
        // The made-up token is the stand-in's demo user.
        container->quillon().store().beginSession(u"list-keys"_qs, QDateTime::currentDateTime().addSecs(3600),
                                                  std::nullopt, u"list-keys"_qs);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // The named item holding the focus, or the one the focused item lies in; a name ending in "_" takes
    // any item whose name starts so.
    QQuickItem *focusIn(const QString &name) const
    {
        const bool prefix = name.endsWith(u'_');
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (prefix ? at->objectName().startsWith(name) : at->objectName() == name)
                return at;
        return nullptr;
    }
    // Tab (or `key`) until the focus is in the named item; empty when it got there and shows the keys'
    // mark, else what went wrong.
    QString keyTo(const QString &name, Qt::Key key = Qt::Key_Tab)
    {
        QStringList met;
        for (int i = 0; i < 60 && !focusIn(name); ++i) {
            QTest::keyClick(window, key);
            QTest::qWait(10);
            met << focusedName(window);
        }
        if (!focusIn(name))
            return u"never reached "_qs + name + u" past "_qs + met.join(u", "_qs);
        (void)QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 1000);
        return focusMarkProblem(window);
    }
    // Where the row of the named list that holds the focus lies in its list view (rows are made again as
    // the list scrolls, where they were); -1 when the focus is elsewhere.
    qreal focusedRow(const QString &list) const
    {
        QQuickItem *in = focusIn(list);
        for (QQuickItem *at = window->activeFocusItem(); in && at && at != in; at = at->parentItem()) {
            QQuickItem *content = at->parentItem();
            if (content && content->parentItem() && content->parentItem()->inherits("QQuickListView"))
                return at->y();
        }
        return -1;
    }
    // Whether the named list shows a row.
    bool rowShown(const QString &list) const
    {
        QQuickItem *at = shown(list);
        QQuickItem *view = at && at->inherits("QQuickListView") ? at : at ? findItem(at, u"pagedList"_qs) : nullptr;
        return view && view->property("count").toInt() > 1;
    }
    // Tab to the named control and press it.
    void press(const QString &name, Qt::Key key = Qt::Key_Return)
    {
        QTRY_VERIFY(shown(name));
        QCOMPARE(keyTo(name), QString());
        QTest::keyClick(window, key);
    }

    // From the home screen to the list, by keys alone.
    void reach(Way way)
    {
        switch (way) {
        case Way::TopVoted:
            press(u"homeTab_browse"_qs, Qt::Key_Space);
            break;
        case Way::Search:
            press(u"searchButton"_qs, Qt::Key_Space);
            QTRY_VERIFY(shown(u"searchField"_qs));
            QCOMPARE(keyTo(u"searchField"_qs), QString());
            typeKeys(window, u"radio"_qs);
            break;
        case Way::MyStations:
            press(u"homeTab_myStations"_qs, Qt::Key_Space);
            break;
        case Way::Recordings:
        case Way::Folder:
            press(u"homeTab_recordings"_qs, Qt::Key_Space);
            if (way == Way::Folder) {
                QTRY_VERIFY(shown(u"folderRow_demo-f-jazz"_qs));
                QCOMPARE(keyTo(u"recordingsList"_qs), QString());
                QTest::keyClick(window, Qt::Key_Home);
                for (int i = 0; i < 20 && !focusIn(u"folderRow_"_qs); ++i)
                    QTest::keyClick(window, Qt::Key_Down);
                QVERIFY(focusIn(u"folderRow_"_qs));
                QTest::keyClick(window, Qt::Key_Return);
                QTRY_VERIFY(shown(u"crumbTop"_qs));
                QCOMPARE(keyTo(u"scheduleStrip"_qs, Qt::Key_Backtab), QString());
            }
            break;
        case Way::Schedules:
            press(u"homeTab_recordings"_qs, Qt::Key_Space);
            press(u"recordingsScheduled"_qs, Qt::Key_Space);
            QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_qs);
            break;
        case Way::Podcasts:
        case Way::Episodes:
            press(u"drawerButton"_qs, Qt::Key_Space);
            press(u"drawerEntry_podcasts"_qs);
            QTRY_COMPARE(top()->objectName(), u"podcastsScreen"_qs);
            if (way == Way::Episodes) {
                QTRY_VERIFY(shown(u"podcastShowRow"_qs));
                press(u"podcastShowRow"_qs);
                QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
            }
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installDemoRoutes(server, {icecast.mountUrl(u"/live"_qs).toString(), {}});
    }
    void cleanup()
    {
        if (container && container->audioPlayer().state().status != PlayStatus::stopped) {
            container->audioPlayer().stopPlayback();
            // What playback reports to the server in turn ends before the container goes.
            QTest::qWait(1000);
        }
        window = nullptr;
        closeAppWindow(engine, container);
    }

    void aListIsOneTabStop_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("row"); // the first row Tab reaches, where the list holds another list
        QTest::addColumn<QString>("before"); // where Shift+Tab from the list goes
        QTest::addColumn<QString>("after"); // where Tab from the list goes
        QTest::newRow("top voted") << Way::TopVoted << u"stationList"_qs << QString() << u"browseTab_"_qs
                                   << u"drawerButton"_qs;
        QTest::newRow("search results") << Way::Search << u"searchResultList"_qs << QString() << u"searchButton"_qs
                                        << u"drawerButton"_qs;
        QTest::newRow("recordings") << Way::Recordings << u"recordingsList"_qs << QString() << u"scheduleStrip"_qs
                                    << u"drawerButton"_qs;
        QTest::newRow("a folder's recordings") << Way::Folder << u"recordingsList"_qs << QString() << u"scheduleStrip"_qs
                                               << u"drawerButton"_qs;
        QTest::newRow("scheduled recordings") << Way::Schedules << u"schedulesList"_qs << QString() << u"refreshSchedules"_qs
                                              << u"addSchedule"_qs;
        QTest::newRow("podcasts") << Way::Podcasts << u"podcastList"_qs << u"podcastShowRow"_qs
                                  << u"podcastDirectoryRow"_qs << u"backButton"_qs;
        QTest::newRow("episodes") << Way::Episodes << u"episodeList"_qs << u"episodeRow"_qs << u"subscribeButton"_qs
                                  << u"backButton"_qs;
    }
    void aListIsOneTabStop()
    {
        QFETCH(Way, way);
        QFETCH(QString, list);
        QFETCH(QString, row);
        QFETCH(QString, before);
        QFETCH(QString, after);
        start();
        reach(way);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(list), 10000);
        QCOMPARE(keyTo(row.isEmpty() ? list : row), QString());
        const qreal first = focusedRow(list);
        QVERIFY2(first >= 0, qPrintable(u"Tab went to "_qs + focusedName(window)));

        // The arrows move the current row, which shows the keys' mark.
        QTest::keyClick(window, Qt::Key_Down);
        const qreal second = focusedRow(list);
        QVERIFY2(second >= 0 && second != first, qPrintable(u"Down went to "_qs + focusedName(window)));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedRow(list), first);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedRow(list), second);

        // One Shift+Tab to the control before the list, one Tab back to the same row.
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY2(focusIn(before), qPrintable(u"Shift+Tab went to "_qs + focusedName(window)));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedRow(list), second);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        // One Tab past the list, one Shift+Tab back.
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusIn(after), qPrintable(u"Tab went to "_qs + focusedName(window)));
        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(focusedRow(list), second);
        QTRY_COMPARE(focusMarkProblem(window), QString());

        // End and Home reach the ends; the rows' controls are no stops of their own.
        QTest::keyClick(window, Qt::Key_End);
        const qreal last = focusedRow(list);
        QVERIFY(last >= 0 && last != second);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Home);
        const qreal top = focusedRow(list);
        QVERIFY(top >= 0 && top <= first);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedRow(list), top);
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusedRow(list) < 0, qPrintable(u"Tab stayed in the list: "_qs + focusedName(window)));
    }

    // Each kind of row does by its own keys what its buttons and a tap do.
    void aRowsActionsTakeItsKeys_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("row"); // the row's name, or what it starts with
        QTest::addColumn<QString>("holds"); // a control the row must show, if any
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("outcome"); // "screen:" or "shows:" a name, or "playing"
        QTest::addColumn<int>("downs"); // rows on past the first that fits
        const int none = Qt::NoModifier;
        QTest::newRow("station, Space plays") << Way::TopVoted << u"stationList"_qs << u"stationTile"_qs << QString()
                                              << int(Qt::Key_Space) << none << u"playing"_qs << 1;
        QTest::newRow("station, Enter opens") << Way::TopVoted << u"stationList"_qs << u"stationTile"_qs << QString()
                                              << int(Qt::Key_Return) << none << u"screen:stationDetailScreen"_qs << 2;
        QTest::newRow("paged station, Space plays") << Way::Search << u"searchResultList"_qs << u"stationTile"_qs
                                                    << QString() << int(Qt::Key_Space) << none << u"playing"_qs << 1;
        QTest::newRow("recording, the menu key") << Way::Recordings << u"recordingsList"_qs << u"recordingRow_"_qs
                                                 << QString() << int(Qt::Key_Menu) << none << u"shows:menuMove"_qs << 0;
        QTest::newRow("recording, Shift+F10") << Way::Recordings << u"recordingsList"_qs << u"recordingRow_"_qs
                                              << QString() << int(Qt::Key_F10) << int(Qt::ShiftModifier)
                                              << u"shows:menuDelete"_qs << 1;
        QTest::newRow("folder, Enter enters") << Way::Recordings << u"recordingsList"_qs << u"folderRow_"_qs
                                              << QString() << int(Qt::Key_Return) << none << u"shows:crumbTop"_qs << 0;
        QTest::newRow("folder, the menu key") << Way::Recordings << u"recordingsList"_qs << u"folderRow_"_qs
                                              << QString() << int(Qt::Key_Menu) << none << u"shows:folderRename"_qs << 0;
        QTest::newRow("schedule, Delete cancels") << Way::Schedules << u"schedulesList"_qs << u"scheduleTile_"_qs
                                                  << u"scheduleAction"_qs << int(Qt::Key_Delete) << none
                                                  << u"shows:cancelScheduleDialog"_qs << 0;
    }
    void aRowsActionsTakeItsKeys()
    {
        QFETCH(Way, way);
        QFETCH(QString, list);
        QFETCH(QString, row);
        QFETCH(QString, holds);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, outcome);
        QFETCH(int, downs);
        start();
        reach(way);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(list), 10000);
        // Into the list by Tab (to the named row where the list holds another before it), then Down.
        QCOMPARE(keyTo(row.endsWith(u'_') ? list : row), QString());
        const auto fits = [&] {
            QQuickItem *at = focusIn(row);
            QQuickItem *control = at && !holds.isEmpty() ? findItem(at, holds) : nullptr;
            return at && (holds.isEmpty() || (control && control->isVisible()));
        };
        QTest::keyClick(window, Qt::Key_Home);
        for (int i = 0; i < 30 && !fits(); ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QVERIFY2(fits(), qPrintable(u"no such row: "_qs + focusedName(window)));
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QVERIFY2(fits(), qPrintable(u"no such row: "_qs + focusedName(window)));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        // What the list holds current is what the keys act on.
        QQuickItem *current = nullptr;
        for (QQuickItem *at = focusIn(row); at && !current; at = at->parentItem())
            if (at->inherits("QQuickListView"))
                current = at->property("currentItem").value<QQuickItem *>();
        QVERIFY(current);
        QVERIFY2(current == focusIn(row) || current->isAncestorOf(focusIn(row)), "the focused row is the current one");
        const RadioStation station = current->property("station").value<RadioStation>();
        const QVariant show = current->property("show");

        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (outcome == u"playing"_qs) {
            QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
            QCOMPARE(container->audioPlayer().state().station->stationUuid, station.stationUuid);
            QVERIFY2(focusIn(row), "the row keeps the focus");
        } else if (outcome.startsWith(u"screen:"_qs)) {
            QTRY_COMPARE(top()->objectName(), outcome.mid(7));
            if (!station.stationUuid.isEmpty())
                QCOMPARE(top()->property("station").value<RadioStation>().stationUuid, station.stationUuid);
            if (show.isValid())
                QCOMPARE(top()->property("show").value<Podcast>().feedUrl, show.value<Podcast>().feedUrl);
        } else {
            const QString name = outcome.mid(6);
            QTRY_VERIFY2(shown(name) || [&] {
                QObject *popup = window->findChild<QObject *>(name);
                return popup && popup->property("opened").toBool();
            }(), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestListKeys)
#include "tst_list_keys.moc"
