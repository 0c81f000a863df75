// Rows and drawers under the renderer the run uses, in the real window: under Qt Quick's software
// renderer a row shows hover and press without Material's ripple (which there keeps a window-sized
// pixmap per row and paints outside the row) and a drawer's panel is painted; under OpenGL rows keep
// the ripple. Run once per renderer (WAVORLY_EXPECT_RENDERER names the one the run must get). On a
// real X server it saves hovered and pressed rows and the drawer for side-by-side comparison.
#include "SceneGraphFlush.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "QuickItems.h"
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

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
    }
    void init()
    {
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
