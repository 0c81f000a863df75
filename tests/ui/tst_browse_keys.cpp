// The Browse screens by keys alone, from a fresh window of the real Main.qml against the stand-in's
// demo catalogue: Tab into the lists of countries and tags, the arrows inside them, Enter down a
// country's regions and cities to a station that plays (a local Icecast stream), and the place link of
// a station's page. Every stop shows the keys' mark.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "models/PlaceRef.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "providers/playback/AudioNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "AppWindow.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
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

class TestBrowseKeys : public QObject, AppWindowItems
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
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // The named item holding the focus, or the one the focused item lies in.
    QQuickItem *focusIn(const QString &name) const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return at;
        return nullptr;
    }
    // Tab until the focus is in the named item; empty when it got there and shows the keys' mark, else
    // what went wrong.
    QString keyTo(const QString &name, Qt::Key key = Qt::Key_Tab)
    {
        QStringList met;
        for (int i = 0; i < 80 && !focusIn(name); ++i) {
            QTest::keyClick(window, key);
            QTest::qWait(10);
            met << focusedName(window);
        }
        if (!focusIn(name))
            return u"never reached "_qs + name + u" past "_qs + met.join(u", "_qs);
        (void)QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 1000);
        return focusMarkProblem(window);
    }
    // The focused row of a browse list: its label.
    QString focusedLabel() const
    {
        QQuickItem *row = focusIn(u"browseRow"_qs);
        return row ? row->property("item").toMap().value(u"label"_qs).toString() : QString();
    }
    // The row of the place tree that holds the focus: the place's tile ("placeChild_DE-BY",
    // "cityChild_..."), or the row's own name ("regionAllStations", "stationTile", "showMore").
    QString focusedTreeRow() const
    {
        QQuickItem *at = window->activeFocusItem();
        if (!at || !focusIn(u"placeTree"_qs))
            return QString();
        if (at->objectName() == u"expandableRow"_qs && at->parentItem())
            return at->parentItem()->objectName();
        return at->objectName();
    }
    // Down through the tree until the named row has the focus; empty when it got there and every row on
    // the way showed the keys' mark, else what went wrong.
    QString downInTree(const QString &name)
    {
        QStringList met{focusedTreeRow()};
        for (int i = 0; i < 40 && focusedTreeRow() != name; ++i) {
            QTest::keyClick(window, Qt::Key_Down);
            met << focusedTreeRow();
            (void)QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 1000);
            if (const QString problem = focusMarkProblem(window); !problem.isEmpty())
                return problem + u" past "_qs + met.join(u", "_qs);
        }
        return focusedTreeRow() == name ? QString() : u"never reached "_qs + name + u" past "_qs + met.join(u", "_qs);
    }
    // From the home screen to Germany's place screen, by keys.
    void openGermany()
    {
        openBrowseTab(u"countries"_qs);
        if (QTest::currentTestFailed())
            return;
        downTo(u"Germany"_qs);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"placeScreen"_qs);
        QTRY_VERIFY(shown(u"placeChild_DE-BY"_qs));
        // Its other places' stations are in: their list makes its first row current as they come, and
        // a list view hands the focus to a new current row.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(top(), u"stationTile"_qs), 10000);
    }
    // From the home screen to the named browse tab, by keys.
    void openBrowseTab(const QString &tab)
    {
        QCOMPARE(keyTo(u"homeTab_browse"_qs), QString());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(shown(u"browseTab_"_qs + tab));
        QCOMPARE(keyTo(u"browseTab_"_qs + tab), QString());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(shown(u"browseSection_"_qs + tab));
    }
    // Into the browse list by Tab, then Down until the named row: one Tab stop, the arrows inside.
    void downTo(const QString &label)
    {
        QTRY_VERIFY(shown(u"browseRow"_qs));
        QCOMPARE(keyTo(u"browseRow"_qs), QString());
        QQuickItem *first = focusIn(u"browseRow"_qs);
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY2(focusIn(u"browseRow"_qs) && focusIn(u"browseRow"_qs) != first, "Down moves to the next row");
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusIn(u"browseRow"_qs), first);
        for (int i = 0; i < 200 && focusedLabel() != label; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedLabel(), label);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QQuickItem *row = focusIn(u"browseRow"_qs);
        QVERIFY2(!visiblePart(row).isEmpty(), "the row Down reached is in sight");
        // The list is one stop: Tab leaves it, Shift+Tab comes back to the same row.
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(!focusIn(u"browseRow"_qs), qPrintable(u"Tab stays in the list: "_qs + focusedLabel()));
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusIn(u"browseRow"_qs), row);
        QTRY_COMPARE(focusMarkProblem(window), QString());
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
        window = nullptr;
        closeAppWindow(engine, container);
    }

    // Browse, Countries, Germany, Bayern, München and one of its stations, played: keys alone.
    void aCitysStationPlaysByKeysAlone()
    {
        start();
        openGermany();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(keyTo(u"placeTree"_qs), QString());
        QCOMPARE(downInTree(u"placeChild_DE-BY"_qs), QString());
        QTest::keyClick(window, Qt::Key_Return);
        const QString munich = QString::fromUtf8("cityChild_münchen");
        QTRY_VERIFY(shown(munich));
        QCOMPARE(downInTree(munich), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(findItem(shown(munich), u"stationTile"_qs));
        QCOMPARE(downInTree(u"stationTile"_qs), QString());
        QVERIFY2(focusIn(munich), "the first station after München is one of München's");
        const RadioStation station = focusIn(u"stationTile"_qs)->property("station").value<RadioStation>();
        QCOMPARE(station.city, QString::fromUtf8("München"));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        QCOMPARE(container->audioPlayer().state().station->stationUuid, station.stationUuid);
    }

    // The place tree, its unfolded places included, is one stop of the Tab order: one Tab from the row
    // before it comes in on its current row, the arrows walk its rows with the keys' mark, Enter unfolds
    // a place, one Tab leaves for the other places' stations and one Shift+Tab comes back to the same row,
    // one more goes back to the row before the tree.
    void thePlaceTreeIsOneTabStop()
    {
        start();
        openGermany();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(keyTo(u"allStationsRow"_qs), QString());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusedTreeRow().startsWith(u"placeChild_"_qs), qPrintable(focusedName(window)));
        QCOMPARE(downInTree(u"placeChild_DE-BY"_qs), QString());
        QTest::keyClick(window, Qt::Key_Return);
        const QString munich = QString::fromUtf8("cityChild_münchen");
        QTRY_VERIFY(shown(munich));
        QVERIFY2(focusedTreeRow() == u"placeChild_DE-BY"_qs, qPrintable(u"Enter moved the focus to "_qs + focusedName(window)));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedTreeRow(), u"regionAllStations"_qs);
        QCOMPARE(downInTree(munich), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(findItem(shown(munich), u"stationTile"_qs));
        QCOMPARE(downInTree(u"stationTile"_qs), QString());
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedTreeRow(), munich);
        QCOMPARE(downInTree(u"stationTile"_qs), QString());
        QQuickItem *row = window->activeFocusItem();
        QVERIFY(focusIn(munich));

        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(!focusIn(u"placeTree"_qs) && focusedName(window) == u"stationTile"_qs,
                 qPrintable(u"Tab went to "_qs + focusedName(window) + u" "_qs + focusedTreeRow()));
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(window->activeFocusItem(), row);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(window), u"allStationsRow"_qs);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), row);
        QTRY_COMPARE(focusMarkProblem(window), QString());

        // A tap on another place folds the current row's away: the tree still has its stop.
        QVERIFY(QMetaObject::invokeMethod(findItem(shown(u"placeChild_DE-BE"_qs), u"expandableRow"_qs), "clicked"));
        QTRY_VERIFY(!shown(munich));
        QCOMPARE(keyTo(u"allStationsRow"_qs), QString());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusIn(u"placeTree"_qs), qPrintable(u"Tab went to "_qs + focusedName(window)));
        QTRY_COMPARE(focusMarkProblem(window), QString());
    }

    // Browse, Tags, a tag and its stations.
    void aTagsStationsOpenByKeysAlone()
    {
        start();
        openBrowseTab(u"tags"_qs);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(shown(u"browseRow"_qs));
        QCOMPARE(keyTo(u"browseRow"_qs), QString());
        // Far enough down that the list scrolls.
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        const QString tag = focusedLabel();
        QVERIFY(!tag.isEmpty());
        downTo(tag);
        if (QTest::currentTestFailed())
            return;
        // Scrolled back up by the wheel and left: Tab back into the list shows its row again.
        QQuickItem *row = focusIn(u"browseRow"_qs);
        shown(u"filterList"_qs)->setProperty("contentY", 0);
        QTRY_VERIFY(visiblePart(row).isEmpty());
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusIn(u"browseRow"_qs), row);
        QTRY_VERIFY2(!visiblePart(row).isEmpty(), "the row Tab came back to is in sight");
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"stationCollectionScreen"_qs);
        QCOMPARE(text(u"placeTitle"_qs), tag);
        QTRY_VERIFY(shown(u"stationTile"_qs));
        QCOMPARE(keyTo(u"stationTile"_qs), QString());
        const RadioStation station = focusIn(u"stationTile"_qs)->property("station").value<RadioStation>();
        QVERIFY2(station.tags.split(u',').contains(tag), qPrintable(station.tags));
    }

    // A station's page: Tab stops on its place, and Enter opens the place.
    void aStationsPlaceOpensByKeysAlone()
    {
        start();
        openBrowseTab(u"topVoted"_qs);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(shown(u"stationTile"_qs));
        QCOMPARE(keyTo(u"stationTile"_qs), QString());
        const RadioStation station = focusIn(u"stationTile"_qs)->property("station").value<RadioStation>();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
        QTRY_VERIFY(shown(u"detailPlace"_qs));
        QCOMPARE(keyTo(u"detailPlace"_qs), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"placeScreen"_qs);
        QCOMPARE(top()->property("place").value<PlaceRef>().cc, station.countryCode.trimmed().toUpper());
    }

    // The keys' mark on a country row, a place of the tree and a station's place link, for people to
    // look at: both themes, the narrowest and the widest window.
    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start();
        const auto theme = [&](bool dark) {
            container->quillon().store().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        openBrowseTab(u"countries"_qs);
        downTo(u"Germany"_qs);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"browse-keys-country"_qs, theme));
        QCOMPARE(focusedLabel(), u"Germany"_qs);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"placeChild_DE-BY"_qs));
        QCOMPARE(keyTo(u"placeTree"_qs), QString());
        QCOMPARE(downInTree(u"placeChild_DE-BY"_qs), QString());
        QTest::keyClick(window, Qt::Key_Return);
        const QString munich = QString::fromUtf8("cityChild_münchen");
        QTRY_VERIFY(shown(munich));
        QCOMPARE(downInTree(munich), QString());
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"browse-keys-place"_qs, theme));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(findItem(shown(munich), u"stationTile"_qs));
        QCOMPARE(downInTree(u"stationTile"_qs), QString());
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"browse-keys-place-station"_qs, theme));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
        QTRY_VERIFY(shown(u"detailPlace"_qs));
        QCOMPARE(keyTo(u"detailPlace"_qs), QString());
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"browse-keys-station-place"_qs, theme));
    }
};

QTEST_MAIN(TestBrowseKeys)
#include "tst_browse_keys.moc"
