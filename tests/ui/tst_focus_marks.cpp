// The keys' mark as a user sees it: on every kind of control, in the light and the dark theme, the ring
// must stand out from the control and from the surface around it (judged by the window's pixels, with
// the mark and without it), and a popup the keys open must show its first control marked at once.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core
Rectangle {
    id: top
    width: 640; height: 760
    color: Neu.theme.scaffoldBackground
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        NeuTextField { objectName: "textField"; Layout.fillWidth: true; placeholderText: "Station name" }
        RowLayout {
            spacing: 16
            NeuButton { objectName: "boxedButton"; text: "Add Station" }
            NeuButton { objectName: "outlinedButton"; variant: "outlined"; text: "Light" }
            NeuChip { objectName: "chip"; text: "jazz" }
            NeuChip { objectName: "chosenChip"; text: "rock"; checked: true }
            IconButton { objectName: "toolButton"; iconName: "close"; text: "Close" }
        }
        ListView {
            objectName: "rows"
            Layout.fillWidth: true
            Layout.preferredHeight: 200
            clip: true
            model: 8
            delegate: ItemDelegate {
                required property int index
                objectName: "row"
                width: ListView.view.width
                background: RowBackground {}
                focusPolicy: Qt.StrongFocus
                text: "Station " + index
            }
        }
        RowLayout {
            spacing: 16
            NeuButton {
                objectName: "menuOpener"
                text: "Menu"
                onClicked: menu.popup(this, 0, height)
                AppMenu {
                    id: menu
                    Material.theme: top.Material.theme
                    AppMenuItem { objectName: "menuEntry"; text: "Rename" }
                    AppMenuItem { objectName: "menuDelete"; text: "Delete" }
                }
            }
            NeuButton {
                objectName: "dialogOpener"
                text: "Ask"
                onClicked: question.ask("Delete recording?", "It is deleted on the server too.",
                                        [{ id: "cancel", label: "Cancel" }, { id: "delete", label: "Delete", danger: true }])
            }
            NeuButton { objectName: "timeOpener"; text: "Time"; onClicked: time.openAt(7, 30) }
            NeuButton { objectName: "waitOpener"; text: "Wait"; onClicked: waiting.open() }
            NeuButton { objectName: "sheetOpener"; text: "Sheet"; onClicked: sheet.open() }
        }
    }
    // Popups take their theme from the window, which here is not the app's: given as the app gives it.
    ChoiceDialog { id: question; parent: Overlay.overlay; Material.theme: top.Material.theme }
    TimePickerDialog { id: time; parent: Overlay.overlay }
    SignInWaitingDialog {
        id: waiting
        parent: Overlay.overlay
        Material.theme: top.Material.theme
        address: "127.0.0.1:9/oauth/v2/authorize"
        onCancelRequested: close()
    }
    Drawer {
        id: sheet
        objectName: "sheet"
        Material.theme: top.Material.theme
        edge: Qt.BottomEdge
        modal: true
        width: top.width
        height: 160
        background: DrawerPanel { drawer: sheet }
        Column {
            anchors.centerIn: parent
            Label { text: "Play on" }
            ItemDelegate {
                objectName: "sheetRow"
                text: "This device"
                background: RowBackground {}
                focusPolicy: Qt.StrongFocus
            }
        }
    }
    PopupFocusReturn { window: top.Window.window }
    KeyboardFocusMark { window: top.Window.window }
}
)";

bool inPopup(QQuickWindow *window)
{
    for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem"))
            return true;
    return false;
}

} // namespace

class TestFocusMarks : public QObject, AppWindowItems
{
    Q_OBJECT

    std::unique_ptr<QmlScene> scene;
    // The real window over the stand-in's demo catalogue, for the lists of the screens.
    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    void startApp()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"prefs.ini"_s));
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
        AppWindowItems::window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(AppWindowItems::window);
        AppWindowItems::window->resize(480, 800);
        QVERIFY(QTest::qWaitForWindowExposed(AppWindowItems::window));
        QTRY_VERIFY(item(u"homeScreen"_s));
        AppWindowItems::window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(AppWindowItems::window));
    }
    QQuickItem *focusIn(const QString &name) const
    {
        for (QQuickItem *at = AppWindowItems::window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return at;
        return nullptr;
    }

    QQuickWindow *window() { return &scene->window(); }
    AppTheme *theme() { return scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu")); }
    void useTheme(bool dark)
    {
        theme()->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme()->isAnimating());
        window()->setColor(theme()->theme().scaffoldBackground);
    }
    // Opens `opener` by the keys: Tab to it, then Space.
    void openByKeys(const QString &opener)
    {
        QVERIFY2(tabUntil(window(), opener), qPrintable(focusedName(window())));
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(inPopup(window()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {u"http://127.0.0.1:9"_s, {}});
    }
    void init()
    {
        if (QByteArray(QTest::currentTestFunction()).startsWith("inTheApp"))
            return;
        scene = std::make_unique<QmlScene>(QSize(640, 760));
        QVERIFY(scene->load(kScene));
        QVERIFY(showFocusMarks(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }
    void cleanup()
    {
        if (scene && theme())
            theme()->setThemeMode(AppTheme::ThemeMode::Light);
        scene.reset();
        engine.reset();
        flushSceneGraph();
        AppWindowItems::window = nullptr;
        QTest::qWait(50); // the last coroutines of the screens end
        container.reset();
    }

    // Each kind of control, focused as a user focuses it, shows a ring that stands out at a glance.
    void everyKindOfControlShowsAMarkThatStandsOut_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("how"); // "tab", "click" (a field's look shows on any focus), "down", "menu", "dialog"
        QTest::addColumn<bool>("dark");
        const struct { const char *control, *how; } kinds[] = {
            {"textField", "click"}, {"textField", "tab"},      {"boxedButton", "tab"}, {"outlinedButton", "tab"},
            {"chip", "tab"},        {"chosenChip", "tab"},     {"toolButton", "tab"},  {"row", "down"},
            {"menuEntry", "menu"},  {"choice_cancel", "dialog"},
        };
        for (const bool dark : {false, true})
            for (const auto &kind : kinds)
                QTest::addRow("%s by %s, %s", kind.control, kind.how, dark ? "dark" : "light")
                    << QString::fromLatin1(kind.control) << QString::fromLatin1(kind.how) << dark;
    }
    void everyKindOfControlShowsAMarkThatStandsOut()
    {
        QFETCH(QString, control);
        QFETCH(QString, how);
        QFETCH(bool, dark);
        useTheme(dark);
        if (how == u"click") {
            QQuickItem *field = scene->item(control);
            QTest::mouseClick(window(), Qt::LeftButton, {}, field->mapToScene(QPointF(20, field->height() / 2)).toPoint());
            QTRY_VERIFY(field->hasActiveFocus());
        } else if (how == u"tab") {
            QVERIFY2(tabUntil(window(), control), qPrintable(focusedName(window())));
        } else if (how == u"down") {
            QVERIFY(tabUntil(window(), control));
            QQuickItem *first = window()->activeFocusItem();
            QTest::keyClick(window(), Qt::Key_Down);
            QTRY_VERIFY2(window()->activeFocusItem() != first && focusedName(window()) == control,
                         qPrintable(focusedName(window())));
        } else if (how == u"menu") {
            openByKeys(u"menuOpener"_s);
        } else {
            openByKeys(u"dialogOpener"_s);
        }
        QTRY_COMPARE(focusedName(window()), control);
        QTRY_COMPARE(focusMarkProblem(window()), QString());
    }

    // A popup the keys open hands its first sensible control the focus with the mark at once: no Tab or
    // Down first. A popup the mouse opens may stay unmarked.
    void aPopupOpenedByKeysMarksItsFirstControl_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("first");
        QTest::newRow("a row's menu") << u"menuOpener"_s << u"menuEntry"_s;
        QTest::newRow("a delete question") << u"dialogOpener"_s << u"choice_cancel"_s;
        QTest::newRow("the alarm time dialog") << u"timeOpener"_s << u"timePickerHours"_s;
        QTest::newRow("the sign-in waiting dialog") << u"waitOpener"_s << u"signInCancel"_s;
        QTest::newRow("a sheet that takes no focus itself") << u"sheetOpener"_s << u"sheetRow"_s;
    }
    void aPopupOpenedByKeysMarksItsFirstControl()
    {
        QFETCH(QString, opener);
        QFETCH(QString, first);
        openByKeys(opener);
        QTRY_COMPARE(focusedName(window()), first);
        QTRY_COMPARE(focusMarkProblem(window()), QString());
        // A menu lights its first entry, as Down would.
        if (opener == u"menuOpener")
            QVERIFY(scene->item(first)->property("highlighted").toBool());
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!inPopup(window()));
    }

    // Opened by the mouse, the waiting dialog leaves its Cancel unmarked; the first Tab then shows a mark
    // wherever it lands (the address field, then Copy).
    void theWaitingDialogShowsTheMarkOnTab()
    {
        QQuickItem *opener = scene->item(u"waitOpener"_s);
        QTest::mouseClick(window(), Qt::LeftButton, {}, opener->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_COMPARE(focusedName(window()), u"signInCancel"_s);
        QVERIFY(!window()->activeFocusItem()->property("visualFocus").toBool());
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QVERIFY(inPopup(window()));
            QTRY_COMPARE(focusMarkProblem(window()), QString());
        }
    }

    // Down and Up in the station lists of Browse move the focus from row to row, and the row they
    // reach shows the mark.
    void inTheAppTheArrowsMarkTheStationRowTheyReach()
    {
        startApp();
        QQuickWindow *w = AppWindowItems::window;
        QVERIFY(tabUntil(w, u"homeTab_browse"_s));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(shown(u"stationTile"_s));
        QVERIFY2(tabUntil(w, u"stationTile"_s), qPrintable(focusedName(w)));
        QTRY_COMPARE(focusMarkProblem(w), QString());
        QQuickItem *first = focusIn(u"stationTile"_s);
        QTest::keyClick(w, Qt::Key_Down);
        QTRY_VERIFY2(focusIn(u"stationTile"_s) && focusIn(u"stationTile"_s) != first, qPrintable(focusedName(w)));
        QTRY_COMPARE(focusMarkProblem(w), QString());
        QTest::keyClick(w, Qt::Key_Up);
        QTRY_COMPARE(focusIn(u"stationTile"_s), first);
        QTRY_COMPARE(focusMarkProblem(w), QString());
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        const auto shoot = [&](const QString &name) {
            QVERIFY(saveAtWidthsAndThemes(window(), shots, name, [&](bool dark) { useTheme(dark); }, scene->root()));
        };
        QVERIFY(tabUntil(window(), u"boxedButton"_s));
        shoot(u"focus-mark-button"_s);
        QVERIFY(tabUntil(window(), u"chosenChip"_s));
        shoot(u"focus-mark-chip"_s);
        QVERIFY(tabUntil(window(), u"row"_s));
        QTest::keyClick(window(), Qt::Key_Down);
        shoot(u"focus-mark-row"_s);
        QVERIFY(tabUntil(window(), u"textField"_s));
        shoot(u"focus-mark-field"_s);
        openByKeys(u"menuOpener"_s);
        shoot(u"focus-mark-menu"_s);
    }
};

QTEST_MAIN(TestFocusMarks)
#include "tst_focus_marks.moc"
