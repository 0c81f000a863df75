// The station picker sheet from the real QML offscreen, opened directly as the schedule and alarm
// editors open it, over the stand-in's demo catalogue and a user's own stations.
#include "app/QmlTypes.h"
#include "core/HttpClient.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "services/MyStationsApi.h"
#include "services/RadioApi.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "SampleValues.h"
#include "Screenshots.h"
#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "StationStores.h"
#include "TestAwait.h"

#include <QQmlExtensionPlugin>
#include <QQmlPropertyMap>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;


class TestStationPickerSheet : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<QString> token;
    std::unique_ptr<CatalogueProviders> catalogue;
    std::unique_ptr<MyStationsNotifier> myStations;
    std::unique_ptr<QQmlPropertyMap> container;
    std::unique_ptr<QmlScene> scene;

    QObject *sheet() { return scene->root()->findChild<QObject *>(QStringLiteral("stationPickerSheet")); }
    bool opened() { return sheet()->property("opened").toBool(); }
    void open()
    {
        QVERIFY(QMetaObject::invokeMethod(sheet(), "showStationPicker"));
        QTRY_VERIFY(opened());
    }
    // "#heading" or the station's name, row by row as the list shows them.
    QStringList shownRows()
    {
        QStringList out;
        QQuickItem *list = scene->item(QStringLiteral("stationPickerList"));
        if (!list || !list->isVisible())
            return out;
        QObject *model = list->property("model").value<QObject *>();
        const int count = model->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QVariant entry;
            QMetaObject::invokeMethod(model, "stationAt", Q_RETURN_ARG(QVariant, entry), Q_ARG(int, i));
            out << (entry.isValid() ? entry.value<RadioStation>().name : QStringLiteral("#"));
        }
        return out;
    }
    QStringList headings()
    {
        QStringList out;
        for (QQuickItem *heading : findItems(scene->window().contentItem(), QStringLiteral("stationPickerHeading")))
            if (heading->isVisible())
                out << heading->property("text").toString();
        return out;
    }
    QQuickItem *row(int index) { return scene->item(QStringLiteral("stationPickerRow_%1").arg(index)); }
    int topVoteRequests()
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path.startsWith("/api/radio/stations/topvote/") ? 1 : 0;
        return n;
    }
    RadioStation topVoted(int index) { return catalogue->topVoted().value()->at(index); }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installCatalogueRoutes(server, {QString(), 60});
    }
    void init()
    {
        static int user = 0;
        token = QStringLiteral("picker-sheet-%1").arg(++user);
        server.clearRequests();
        server.clearScripts();
        const QString base = server.baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        const TokenSource tokenNow = [this] { return token; };
        catalogue = std::make_unique<CatalogueProviders>(catalogueOn(base, plain, tokenNow));
        myStations = std::make_unique<MyStationsNotifier>(myStationsOn(base, plain, tokenNow));
        container = std::make_unique<QQmlPropertyMap>();
        container->insert(QStringLiteral("catalogue"), QVariant::fromValue(catalogue.get()));
        container->insert(QStringLiteral("myStations"), QVariant::fromValue(myStations.get()));
        scene = std::make_unique<QmlScene>(QSize(480, 800));
        QVERIFY(scene->load(R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core
Item {
    id: top
    width: 480; height: 800
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    required property var container
    property int finishes: 0
    property var result: undefined
    KeyboardFocusMark { window: Window.window }
    // Popups take their theme from the window, which here is not the app's: given as the app gives it.
    StationPickerSheet {
        Material.theme: top.Material.theme
        Material.accent: top.Material.accent
        Material.background: top.Material.background
        Material.foreground: top.Material.foreground
        container: top.container
        onFinished: station => { top.finishes++; top.result = station }
    }
}
)",
                            {{QStringLiteral("container"), QVariant::fromValue<QObject *>(container.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    void cleanup()
    {
        scene.reset();
        container.reset();
        myStations.reset();
        catalogue.reset();
    }

    void opensAtSeventyPercent()
    {
        // Created, not opened: nothing asks the catalogue yet.
        QTest::qWait(100);
        QCOMPARE(topVoteRequests(), 0);
        open();
        QCOMPARE(sheet()->property("height").toDouble(), 800 * 0.7);
        QTRY_VERIFY(!shownRows().isEmpty());
        QCOMPARE(topVoteRequests(), 1);
    }

    // One of the user's stations is also top voted: it shows once, under "My Stations".
    void theUsersStationsComeFirst()
    {
        RadioStation mine = station(u"own-1"_qs, u"<b>Own</b> station"_qs, u"http://127.0.0.1:9/own"_qs);
        mine.city = QString::fromUtf8("Graz");
        mine.country = QString::fromUtf8("Österreich");
        await(catalogue->topVoted().get());
        const RadioStation saved = topVoted(1);
        await(myStations->add(mine));
        await(myStations->add(saved));
        open();
        QTRY_COMPARE(headings(), (QStringList{u"My Stations"_qs, u"Top Voted"_qs}));
        const QStringList rows = shownRows();
        QCOMPARE(rows.mid(0, 4), (QStringList{u"#"_qs, u"<b>Own</b> station"_qs, saved.name, u"#"_qs}));
        QCOMPARE(rows.count(saved.name), 1);
        QCOMPARE(rows.size(), 2 + 1 + catalogue->topVoted().count());
        // The user's own station with its place; names are plain text.
        QQuickItem *first = row(1);
        QVERIFY(first);
        QCOMPARE(findItem(first, u"stationPickerName"_qs)->property("text").toString(), u"<b>Own</b> station"_qs);
        QCOMPARE(findItem(first, u"stationPickerName"_qs)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findItem(first, u"stationPickerSubtitle"_qs)->property("text").toString(),
                 QString::fromUtf8("Graz, Österreich"));

        // A tap closes the sheet with that station.
        QVERIFY(QMetaObject::invokeMethod(first, "clicked"));
        QTRY_VERIFY(!opened());
        QTRY_COMPARE(scene->root()->property("finishes").toInt(), 1);
        QCOMPARE(scene->root()->property("result").value<RadioStation>().stationUuid, u"own-1"_qs);
    }

    // The rows are the sheet's one stop of the Tab order: Tab comes in on the first station, the arrows
    // move past the headings with the keys' mark, Tab and Shift+Tab keep to the row the arrows reached
    // (there is nothing else in the sheet), and Enter chooses it.
    void theRowsAreOneTabStop()
    {
        RadioStation mine = station(u"own-3"_qs, u"Mine"_qs, u"http://127.0.0.1:9/own"_qs);
        await(myStations->add(mine));
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
        QVERIFY(showFocusMarks(&scene->window()));
        open();
        QTRY_COMPARE(headings(), (QStringList{u"My Stations"_qs, u"Top Voted"_qs}));
        QTRY_VERIFY(row(4));
        const auto focusedRow = [&] {
            for (int i = 0; i < 8; ++i)
                if (row(i) && row(i)->hasActiveFocus())
                    return i;
            return -1;
        };
        const auto marked = [&] {
            (void)QTest::qWaitFor([&] { return focusMarkProblem(&scene->window()).isEmpty(); }, 1000);
            return focusMarkProblem(&scene->window());
        };
        QTest::keyClick(&scene->window(), Qt::Key_Tab);
        QCOMPARE(focusedRow(), 1);
        QCOMPARE(marked(), QString());
        QTest::keyClick(&scene->window(), Qt::Key_Down);
        QCOMPARE(focusedRow(), 3); // past the heading
        QCOMPARE(marked(), QString());
        QTest::keyClick(&scene->window(), Qt::Key_Down);
        QCOMPARE(focusedRow(), 4);
        QCOMPARE(marked(), QString());
        QTest::keyClick(&scene->window(), Qt::Key_Up);
        QCOMPARE(focusedRow(), 3);
        for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            QTest::keyClick(&scene->window(), Qt::Key_Tab, modifiers);
            QCOMPARE(focusedRow(), 3);
            QCOMPARE(marked(), QString());
        }
        const QString name = findItem(row(3), u"stationPickerName"_qs)->property("text").toString();
        QTest::keyClick(&scene->window(), Qt::Key_Return);
        QTRY_COMPARE(scene->root()->property("finishes").toInt(), 1);
        QCOMPARE(scene->root()->property("result").value<RadioStation>().name, name);
        QCOMPARE(scene->root()->property("result").value<RadioStation>().stationUuid, topVoted(0).stationUuid);
    }

    // Saved on the server but never loaded by the holder: no "My Stations" section.
    void beforeTheUsersListWasLoaded()
    {
        {
            MyStationsNotifier writer(MyStationsDependencies{
                [this] {
                    auto api = std::make_shared<MyStationsApi>(server.baseUrl(), nullptr);
                    api->setBearerToken(token);
                    return api;
                },
                [this] { return token; }});
            await(writer.add(station(u"own-2"_qs, u"Saved elsewhere"_qs, u"http://127.0.0.1:9/own"_qs)));
        }
        open();
        QTRY_COMPARE(headings(), QStringList{u"Top Voted"_qs});
    }

    // A tap outside the sheet dismisses it: the picker completes with none.
    void dismissing()
    {
        open();
        QTRY_VERIFY(!shownRows().isEmpty());
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, QPoint(240, 60));
        QTRY_VERIFY(!opened());
        QTRY_COMPARE(scene->root()->property("finishes").toInt(), 1);
        QVERIFY(scene->root()->property("result").isNull());
        // The next opening starts afresh: a choice is not carried over.
        open();
        QVERIFY(QMetaObject::invokeMethod(sheet(), "close"));
        QTRY_COMPARE(scene->root()->property("finishes").toInt(), 2);
        QVERIFY(scene->root()->property("result").isNull());
    }

    void nothingToOffer()
    {
        // While the top voted are fetched and the user has none, and after that fetch failed.
        server.script("GET", "/api/radio/stations/topvote/*", StandinResponse::json("{\"error\":\"down\"}", 503));
        open();
        QQuickItem *empty = scene->item(u"stationPickerEmpty"_qs);
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->property("text").toString(), QString::fromUtf8("No stations available — check your connection."));
        QTRY_VERIFY(catalogue->topVoted().hasError());
        QVERIFY(empty->isVisible());
        QVERIFY(!scene->item(u"stationPickerList"_qs)->isVisible());
    }

    // A row the arrows moved to, with the keys' mark, in both themes at the narrowest and the widest width.
    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        await(myStations->add(station(u"own-4"_qs, u"Mine"_qs, u"http://127.0.0.1:9/own"_qs)));
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
        QVERIFY(showFocusMarks(&scene->window()));
        open();
        QTRY_VERIFY(row(4));
        QTest::keyClick(&scene->window(), Qt::Key_Tab);
        QTest::keyClick(&scene->window(), Qt::Key_Down);
        QVERIFY(row(3)->hasActiveFocus());
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            scene->window().setColor(theme->theme().scaffoldBackground);
        };
        QVERIFY(saveAtWidthsAndThemes(&scene->window(), shots, u"station-picker-focus"_qs, themed, scene->root(), 600));
    }

    // Only its callers open it: a drag up from the window's bottom edge does not.
    void notOpenedByAnEdgeDrag()
    {
        QWindow *window = &scene->window();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(240, 798));
        for (int y = 790; y >= 400; y -= 30)
            QTest::mouseMove(window, QPoint(240, y));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(240, 400));
        QTest::qWait(300);
        QVERIFY(!opened());
        QVERIFY(!sheet()->property("visible").toBool());
    }
};

QTEST_MAIN(TestStationPickerSheet)
#include "tst_station_picker_sheet.moc"
