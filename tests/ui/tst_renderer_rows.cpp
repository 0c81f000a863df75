// Rows, drawers and pop-ups under the renderer the run uses, in the real window: under Qt Quick's
// software renderer a row shows hover and press without Material's ripple (which there keeps a
// window-sized pixmap per row and paints outside the row) and a drawer's panel is painted; under OpenGL
// rows keep the ripple. Over a striped list, the app's dialogs, menus, drop-downs, drawers, tool tips and
// snack bars draw opaque surfaces and their entries' states stay inside them. Run once per renderer
// (WAVORLY_EXPECT_RENDERER names the one the run must get). On a real X server it saves hovered and
// pressed rows and the drawer for side-by-side comparison.
#include "SceneGraphFlush.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "QuickItems.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

bool holdsRipple(QQuickItem *item)
{
    if (item->inherits("QQuickMaterialRipple"))
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), holdsRipple);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
}

QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QRect sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// Stripes of two colours that no surface has, under the app's pop-ups and a row and buttons of its own:
// whatever shows through a surface, or paints outside an entry, is seen.
const QByteArray surfacesScene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

Rectangle {
    id: root
    width: 640
    height: 720
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    color: Neu.theme.scaffoldBackground

    Column {
        anchors.fill: parent
        Repeater {
            model: 45
            Rectangle { width: root.width; height: 16; color: index % 2 ? "#ff00ff" : "#00c000" }
        }
    }
    ItemDelegate {
        objectName: "row"
        x: 360; y: 40; width: 240
        text: "A row"
        background: RowBackground {}
    }
    RaisedButton { objectName: "raisedButton"; x: 360; y: 120; text: "Raised" }
    FloatingButton { objectName: "floatingButton"; x: 360; y: 200; width: 56; height: 56; text: "+" }
    FlatButton { objectName: "flatButton"; x: 440; y: 200; text: "Flat" }
    IconButton { objectName: "iconButton"; x: 540; y: 200; iconName: "close" }
    AppCheckBox { objectName: "checkBox"; x: 540; y: 120 }
    TabBar {
        x: 360; y: 250; width: 240
        TabButton { objectName: "tabButton"; text: "Tab"; background: ToolButtonSurface { round: false } }
        TabButton { text: "Two"; background: ToolButtonSurface { round: false } }
    }

    PlainDialog {
        objectName: "dialog"
        x: 40; y: 300; width: 280; height: 180
        title: "A dialog"
    }
    AppMenu {
        objectName: "menu"
        x: 40; y: 40
        AppMenuItem { objectName: "menuEntry"; text: "One" }
        AppMenuItem { text: "Two" }
        AppMenuItem { text: "Three" }
    }
    NeuDropdown {
        objectName: "dropdown"
        x: 360; y: 300; width: 240
        model: ["One", "Two", "Three"]
        currentIndex: -1
    }
    Drawer {
        id: drawer
        objectName: "drawer"
        width: 240
        height: root.height
        background: DrawerPanel { drawer: drawer }
    }
    ToolTip {
        objectName: "toolTip"
        x: 360; y: 560
        text: "A tip"
    }
    SnackBar { objectName: "snackBar" }
}
)";

} // namespace

class TestRendererRows : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    const bool expectSoftware = qEnvironmentVariable("WAVORLY_EXPECT_RENDERER") == u"software";

    QQuickItem *home() { return item(u"homeScreen"_s); }
    QObject *drawer() { return home()->property("drawer").value<QObject *>(); }
    void openDrawer()
    {
        QVERIFY(click(u"drawerButton"_s));
        QTRY_VERIFY(drawer()->property("opened").toBool());
    }
    // The first row of the named kind, on the screen that shows it; null when it never shows.
    QQuickItem *rowOf(const QString &kind)
    {
        const auto shows = [&](const QString &name) {
            return QTest::qWaitFor([&] { return settled() && shown(name) != nullptr; }, 10000);
        };
        if (kind == u"browseRow") {
            QVariant pushed;
            QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed),
                                      Q_ARG(QString, u"BrowseScreen"_s), Q_ARG(QVariant, QVariant(QVariantMap())));
            if (!shows(u"browseTab_countries"_s))
                return nullptr;
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(shown(u"browseTab_countries"_s)));
        }
        if (kind != u"drawerEntry")
            return shows(kind) ? shown(kind) : nullptr;
        QMetaObject::invokeMethod(drawer(), "open");
        if (!QTest::qWaitFor([&] { return drawer()->property("opened").toBool(); }, 10000))
            return nullptr;
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(shown(u"drawerEntries"_s), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first),
                                  Q_ARG(int, 0));
        return first;
    }

    // The striped scene, for the tests that need no app window.
    std::unique_ptr<QmlScene> scene;
    bool usesScene() const
    {
        const QByteArrayView name(QTest::currentTestFunction());
        return name == "surfacesAreOpaque" || name == "entryStatesStayInside" || name == "surfaceScreenshots";
    }
    QObject *scenePopup(const QString &name) const
    {
        if (name == u"dropdownPopup")
            return scene->item(u"dropdown"_s)->property("popup").value<QObject *>();
        return scene->root()->findChild<QObject *>(name);
    }
    // The striped scene in the light or the dark theme; false when it does not show.
    bool loadScene(bool dark)
    {
        scene = std::make_unique<QmlScene>(QSize(640, 720));
        // The theme first: the pop-ups are made in it.
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        if (!theme)
            return false;
        theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        if (!QTest::qWaitFor([&] { return !theme->isAnimating(); }, 5000) || !scene->load(surfacesScene) ||
            !QTest::qWaitForWindowExposed(&scene->window()))
            return false;
        // Nothing hovered until a case asks for it.
        QTest::mouseMove(&scene->window(), QPoint(scene->window().width() - 2, scene->window().height() - 2));
        return true;
    }
    // Opens the named pop-up (or shows the snack bar) and waits until it has finished coming in.
    bool openInScene(const QString &name)
    {
        if (name == u"snackBar") {
            QQuickItem *snack = scene->item(name);
            QMetaObject::invokeMethod(snack, "show", Q_ARG(QString, u"A message"_s), Q_ARG(int, 60000));
            return QTest::qWaitFor([&] { return snack->isVisible(); }, 5000);
        }
        QObject *popup = scenePopup(name);
        if (!popup || !QMetaObject::invokeMethod(popup, "open"))
            return false;
        return QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
    }
    void init()
    {
        if (usesScene())
            return;
        if (QTest::currentTestFunction() == QByteArrayView("screenshots") && screenshotDir().isEmpty())
            QSKIP("screenshots are taken on a real X server");
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        QTRY_VERIFY(home());
        // The home list's first page is in: no request is still open when the test ends.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"stationTile"_s), 10000);
    }
    void cleanup()
    {
        if (usesScene()) {
            scene.reset();
            return;
        }
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50); // the screens' last coroutines end
        container.reset();
    }

    // What QML reads when it makes a row is the renderer the window really draws with.
    void rowsKnowTheWindowsRenderer()
    {
        const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        QCOMPARE(software, expectSoftware);
        auto *flag = engine->singletonInstance<QObject *>(qmlTypeId("Wavorly.Core", 1, 0, "SceneRenderer"));
        QVERIFY(flag);
        QCOMPARE(flag->property("software").toBool(), software);
    }

    void rowStatesFollowTheRenderer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("station row") << u"stationTile"_s;
        QTest::newRow("country row") << u"browseRow"_s;
        QTest::newRow("drawer entry") << u"drawerEntry"_s;
    }
    void rowStatesFollowTheRenderer()
    {
        QFETCH(QString, kind);
        QQuickItem *row = rowOf(kind);
        QVERIFY(row);
        auto *background = row->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QCOMPARE(holdsRipple(background), !expectSoftware);
        QQuickItem *plain = findItem(background, u"plainRowState"_s);
        QCOMPARE(plain != nullptr, expectSoftware);

        QTest::mouseMove(window, centre(row));
        QTRY_VERIFY(row->property("hovered").toBool());
        if (plain) {
            QTRY_VERIFY(plain->isVisible());
            // The state is drawn within the row, in the ripple's colour.
            QCOMPARE(plain->size(), background->size());
            QVERIFY(plain->property("color").value<QColor>().alpha() > 0);
        }
        QTest::mousePress(window, Qt::LeftButton, {}, centre(row));
        QTRY_VERIFY(row->property("pressed").toBool());
        if (plain) {
            const QList<QQuickItem *> layers = plain->childItems();
            QVERIFY(!layers.isEmpty() && layers.first()->isVisible());
        }
        // Moving off before the release: no click, and nothing left shown.
        QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(window->width() - 2, window->height() - 2));
        if (plain)
            QTRY_VERIFY(!plain->isVisible());
    }

    // The drawer's own colour fills its panel where no entry is drawn, in both themes.
    void drawerPanelIsPainted_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void drawerPanelIsPainted()
    {
        QFETCH(bool, dark);
        AppTheme &theme = container->appTheme();
        theme.setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme.isAnimating());
        openDrawer();
        QQuickItem *panel = item(u"drawerPanel"_s);
        QVERIFY(panel);
        QTRY_COMPARE(drawer()->property("position").toReal(), 1.0);
        QTest::qWait(100);
        const QColor expected = panel->property("color").value<QColor>();
        const QPoint inside = panel->mapToScene(QPointF(panel->width() - 12, panel->height() - 12)).toPoint();
        const QImage frame = window->grabWindow();
        const QColor seen = frame.pixelColor(inside);
        QVERIFY2(near(seen, expected), qPrintable(u"%1 at (%2, %3), the panel is %4"_s.arg(seen.name()).arg(inside.x())
                                                       .arg(inside.y()).arg(expected.name())));
    }

    // A surface over the stripes is its own colour wherever nothing is drawn on it: the stripes never
    // show through (a tool tip is a little see-through by design).
    void surfacesAreOpaque_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            for (const char *name : {"dialog", "menu", "dropdownPopup", "drawer", "toolTip", "snackBar"})
                QTest::addRow("%s, %s", name, theme) << QString::fromLatin1(name) << dark;
        }
    }
    void surfacesAreOpaque()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        QVERIFY(loadScene(dark));
        QVERIFY(openInScene(name));
        QQuickItem *surface = name == u"snackBar" ? scene->item(name)
                                                  : scenePopup(name)->property("background").value<QQuickItem *>();
        QVERIFY(surface);
        const QColor expected = surface->property("color").value<QColor>();
        QCOMPARE(expected.alpha(), 255);
        const int tolerance = 10 + int((1 - surface->opacity()) * 255);
        if (name == u"drawer")
            QTRY_COMPARE(scenePopup(name)->property("position").toReal(), 1.0);
        const QImage frame = scene->window().grabWindow();
        // Down the right-hand side and along the foot, inside the edge: where no text or entry is drawn.
        const QRect r = sceneRect(surface).adjusted(4, 4, -4, -4);
        const QList<QPoint> points{{r.right() - 2, r.top() + r.height() / 4}, {r.right() - 2, r.center().y()},
                                   {r.right() - 2, r.bottom() - r.height() / 4}, {r.center().x(), r.bottom() - 2},
                                   {r.right() - r.width() / 4, r.bottom() - 2}};
        for (const QPoint &p : points) {
            const QColor seen = frame.pixelColor(p);
            const bool close = std::abs(seen.red() - expected.red()) <= tolerance &&
                               std::abs(seen.green() - expected.green()) <= tolerance &&
                               std::abs(seen.blue() - expected.blue()) <= tolerance;
            QVERIFY2(close, qPrintable(u"%1 at (%2, %3) of %4, the surface is %5"_s.arg(seen.name()).arg(p.x())
                                           .arg(p.y()).arg(name, expected.name())));
        }
    }

    // Hovering and pressing an entry, a row or a button shows on it and nowhere else.
    void entryStatesStayInside_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("entry");
        // How far past the entry its shadow may change: a pressed button rises.
        QTest::addColumn<int>("shadow");
        // Where the state shows, right of the centre; 0: near the right edge. An icon button's is a
        // circle round its icon, a check box's a circle round its box.
        QTest::addColumn<int>("fromCentre");
        QTest::newRow("menu entry") << u"menu"_s << u"menuEntry"_s << 0 << 0;
        QTest::newRow("drop-down entry") << u"dropdownPopup"_s << QString() << 0 << 0;
        QTest::newRow("row") << QString() << u"row"_s << 0 << 0;
        QTest::newRow("raised button") << QString() << u"raisedButton"_s << 24 << 0;
        QTest::newRow("round button") << QString() << u"floatingButton"_s << 24 << 0;
        QTest::newRow("flat button") << QString() << u"flatButton"_s << 0 << 0;
        QTest::newRow("icon button") << QString() << u"iconButton"_s << 0 << 9;
        QTest::newRow("check box") << QString() << u"checkBox"_s << 0 << 12;
        QTest::newRow("tab") << QString() << u"tabButton"_s << 0 << 0;
    }
    void entryStatesStayInside()
    {
        QFETCH(QString, popup);
        QFETCH(QString, entry);
        QFETCH(int, shadow);
        QFETCH(int, fromCentre);
        QVERIFY(loadScene(false));
        if (!popup.isEmpty())
            QVERIFY(openInScene(popup));
        QQuickItem *target = nullptr;
        if (entry.isEmpty()) {
            // The drop-down's second entry.
            auto *list = scenePopup(popup)->property("contentItem").value<QQuickItem *>();
            QVERIFY(list);
            QTRY_VERIFY(list->property("count").toInt() == 3);
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, target), Q_ARG(int, 1));
        } else {
            target = scene->item(entry);
        }
        QVERIFY(target);
        QQuickWindow &window = scene->window();
        const QImage before = window.grabWindow();
        const QRect inside = sceneRect(target);
        // A point of the entry's own box that its label does not cover.
        const QPoint probe = fromCentre ? inside.center() + QPoint(fromCentre, 0) : QPoint(inside.right() - 6, inside.center().y());
        const QRect allowed = inside.adjusted(-2 - shadow, -2 - shadow, 2 + shadow, 2 + shadow);
        const auto outsideChanges = [&](const QImage &now) {
            int changed = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x)
                    if (!allowed.contains(x, y) && !near(now.pixelColor(x, y), before.pixelColor(x, y)))
                        ++changed;
            return changed;
        };

        // Offscreen, a pop-up's entries miss the pointer's hover: a menu entry is highlighted as hover
        // does, a drop-down entry is only pressed.
        QImage shown = before;
        if (popup.isEmpty()) {
            QTest::mouseMove(&window, probe);
            QTRY_VERIFY(target->property("hovered").toBool());
        } else if (popup == u"menu") {
            scenePopup(popup)->setProperty("currentIndex", 0);
            QTRY_VERIFY(target->property("highlighted").toBool());
        }
        if (popup != u"dropdownPopup") {
            QTRY_VERIFY((shown = window.grabWindow()).pixelColor(probe) != before.pixelColor(probe));
            QCOMPARE(outsideChanges(shown), 0);
        }

        QTest::mousePress(&window, Qt::LeftButton, {}, probe);
        QTRY_VERIFY(target->property("pressed").toBool());
        QImage pressed;
        QTRY_VERIFY((pressed = window.grabWindow()).pixelColor(probe) != shown.pixelColor(probe));
        QCOMPARE(outsideChanges(pressed), 0);
        // Off the entry before the release: nothing is chosen.
        QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(window.width() - 2, window.height() - 2));
    }

    // For people to compare: the pop-ups over the stripes, a menu entry highlighted, in both themes,
    // named by the renderer.
    void surfaceScreenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const QString renderer = expectSoftware ? u"software"_s : u"opengl"_s;
        for (const bool dark : {false, true}) {
            const QString suffix = u"-"_s + renderer + (dark ? u"-dark.png"_s : u"-light.png"_s);
            QVERIFY(loadScene(dark));
            for (const char *name : {"menu", "dropdownPopup", "toolTip", "snackBar"})
                QVERIFY(openInScene(QString::fromLatin1(name)));
            scenePopup(u"menu"_s)->setProperty("currentIndex", 1);
            QVERIFY(saveScreenshot(&scene->window(), out, u"surfaces-popups"_s + suffix, 500));
            QVERIFY(openInScene(u"dialog"_s));
            QVERIFY(saveScreenshot(&scene->window(), out, u"surfaces-dialog"_s + suffix, 500));
            QMetaObject::invokeMethod(scenePopup(u"dialog"_s), "close");
            QTRY_VERIFY(!scenePopup(u"dialog"_s)->property("visible").toBool());
            QVERIFY(openInScene(u"drawer"_s));
            QVERIFY(saveScreenshot(&scene->window(), out, u"surfaces-drawer"_s + suffix, 500));
        }
    }

    // For people to compare: a hovered and a pressed row and the open drawer, in both themes, named by
    // the renderer.
    void screenshots()
    {
        const QString out = screenshotDir();
        const QString renderer = expectSoftware ? u"software"_s : u"opengl"_s;
        AppTheme &theme = container->appTheme();
        for (const bool dark : {false, true}) {
            const QString suffix = u"-"_s + renderer + (dark ? u"-dark.png"_s : u"-light.png"_s);
            theme.setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme.isAnimating());
            QTRY_VERIFY_WITH_TIMEOUT(shown(u"stationTile"_s), 10000);
            const QList<QQuickItem *> rows = findItems(window->contentItem(), u"stationTile"_s);
            QVERIFY(rows.size() >= 3);
            QTest::mouseMove(window, centre(rows.at(1)));
            QVERIFY(saveScreenshot(window, out, u"rows-hovered"_s + suffix, 500));
            QTest::mouseMove(window, centre(findItem(rows.at(1), u"stationPlay"_s)));
            QVERIFY(saveScreenshot(window, out, u"rows-button-hovered"_s + suffix, 500));
            QTest::mousePress(window, Qt::LeftButton, {}, centre(rows.at(2)));
            QVERIFY(saveScreenshot(window, out, u"rows-pressed"_s + suffix, 500));
            QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
            QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(window->width() - 2, window->height() - 2));
            openDrawer();
            QTest::mouseMove(window, centre(shown(u"drawerEntries"_s)));
            QVERIFY(saveScreenshot(window, out, u"drawer-hovered"_s + suffix, 500));
            QMetaObject::invokeMethod(drawer(), "close");
            QTRY_VERIFY(!drawer()->property("visible").toBool());
        }
    }
};

QTEST_MAIN(TestRendererRows)
#include "tst_renderer_rows.moc"
