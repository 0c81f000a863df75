// Where the keyboard focus goes when a popup closes, from a small scene of buttons, a menu and a dialog
// under the window's PopupFocusReturn: back to the control that opened it, with its mark when the keys
// opened it, unless the choice that closed it put the focus somewhere else or took the control away.
#include "app/QmlTypes.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "QuickItems.h"

#include <QCoreApplication>
#include <QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// `choice` says what the dialog's OK does besides closing: "" nothing, "field" focuses the field,
// "hide" hides the button that opened it.
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core
Item {
    id: top
    width: 480; height: 480
    property string choice: ""
    PopupFocusReturn { window: top.Window.window }
    Column {
        Button { id: opener; objectName: "opener"; text: "Open"; onClicked: dialog.open() }
        Button {
            objectName: "menuButton"
            text: "Menu"
            onClicked: menu.open()
            Menu {
                id: menu
                MenuItem { objectName: "entry"; text: "Ask"; onTriggered: dialog.open() }
            }
        }
        TextField { id: field; objectName: "field" }
    }
    Dialog {
        id: dialog
        objectName: "dialog"
        anchors.centerIn: parent
        modal: true
        focus: true
        footer: DialogButtonBox {
            Button { objectName: "ok"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: {
            if (top.choice === "field")
                field.forceActiveFocus()
            else if (top.choice === "hide")
                opener.visible = false
        }
    }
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

class TestPopupFocusReturn : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlScene> scene;

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }
    void init()
    {
        scene = std::make_unique<QmlScene>(QSize(480, 480));
        QVERIFY(scene->load(kScene));
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanup() { scene.reset(); }

    void theFocusAfterAPopup_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<QStringList>("presses"); // stops inside the popups pressed with Space, in turn
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("focused");     // empty: anything but the opener
        QTest::addColumn<bool>("marked");
        QTest::newRow("escape") << u"opener"_s << false << QStringList() << QString() << u"opener"_s << true;
        QTest::newRow("a choice") << u"opener"_s << false << QStringList{u"ok"_s} << QString() << u"opener"_s << true;
        QTest::newRow("a choice that focuses a field")
            << u"opener"_s << false << QStringList{u"ok"_s} << u"field"_s << u"field"_s << false;
        QTest::newRow("a choice that hides the opener")
            << u"opener"_s << false << QStringList{u"ok"_s} << u"hide"_s << QString() << false;
        QTest::newRow("a dialog from a menu's entry")
            << u"menuButton"_s << false << QStringList{u"entry"_s} << QString() << u"menuButton"_s << true;
        QTest::newRow("opened by the mouse") << u"opener"_s << true << QStringList() << QString() << u"opener"_s << false;
    }
    void theFocusAfterAPopup()
    {
        QFETCH(QString, opener);
        QFETCH(bool, byMouse);
        QFETCH(QStringList, presses);
        QFETCH(QString, choice);
        QFETCH(QString, focused);
        QFETCH(bool, marked);
        QQuickWindow *window = &scene->window();
        QVERIFY(showFocusMarks(window));
        scene->root()->setProperty("choice", choice);
        QQuickItem *button = scene->item(opener);
        QVERIFY(button);
        if (byMouse) {
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, 10)).toPoint());
        } else {
            button->forceActiveFocus(Qt::TabFocusReason);
            QCOMPARE(focusMarkProblem(window), QString());
            QTest::keyClick(window, Qt::Key_Space);
        }
        for (const QString &stop : presses) {
            QTRY_VERIFY(inPopup(window));
            QVERIFY2(tabUntil(window, stop, false, 8), qPrintable(focusedName(window)));
            QTest::keyClick(window, Qt::Key_Space);
        }
        if (presses.isEmpty() || presses.last() != u"ok") {
            QTRY_VERIFY2(inPopup(window), qPrintable(focusedName(window)));
            QTest::keyClick(window, Qt::Key_Escape);
        }
        QTRY_VERIFY(!inPopup(window));
        if (focused.isEmpty()) {
            // Nothing brings the focus back to a control that is gone from sight; the hand-back is
            // queued behind the close.
            QVERIFY(!button->isVisible());
            QCoreApplication::processEvents();
            QVERIFY(window->activeFocusItem() != button);
            return;
        }
        QTRY_COMPARE(focusedName(window), focused);
        QTRY_COMPARE(window->activeFocusItem()->property("visualFocus").toBool(), marked);
        if (marked)
            QTRY_COMPARE(focusMarkProblem(window), QString());
    }
};

QTEST_MAIN(TestPopupFocusReturn)
#include "tst_popup_focus_return.moc"
