// Tool tips on a real X server (Xvfb), with the pointer moved as a user moves it: a tip shows while the
// pointer rests on its control and goes when the pointer is no longer over it, whatever took it away.
#include "app/QmlTypes.h"

#include "QmlScene.h"
#include "SceneGraphFlush.h"

#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

// A button that opens a menu, on a page of a stack as the app's screens are.
const char *sceneQml = R"(
import QtQuick
import QtQuick.Controls
import Wavorly
Item {
    id: top
    width: 480
    height: 400
    readonly property var tip: menuButton.ToolTip.toolTip
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item {
            IconButton {
                id: menuButton
                objectName: "menuButton"
                x: 20; y: 40
                iconName: "more_vert"
                tip: "More"
                onClicked: menu.open()
                AppMenu {
                    id: menu
                    y: parent.height
                    AppMenuItem { text: "One" }
                    AppMenuItem { text: "Two" }
                }
            }
        }
    }
}
)";

} // namespace

class TestTooltips : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlScene> scene;

    QObject *tip() const { return scene->root()->property("tip").value<QObject *>(); }
    bool tipShown() const { return tip() && tip()->property("visible").toBool(); }
    QString tipText() const { return tip() ? tip()->property("text").toString() : QString(); }
    QPoint centre(const QString &name) const
    {
        QQuickItem *found = scene->item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    // The pointer comes to rest on the button, as a user's does, and its tip shows.
    void rest(const QString &name, const QString &text)
    {
        const QPoint at = centre(name);
        QTest::mouseMove(&scene->window(), QPoint(460, 380)); // over nothing
        QTest::qWait(200);
        QTest::mouseMove(&scene->window(), at);
        QTRY_VERIFY(tipShown());
        QTest::qWait(300); // what the moves still bring has come
        QVERIFY(tipShown());
        QCOMPARE(tipText(), text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() == u"offscreen")
            QSKIP("the pointer's hover is a real X server's");
        registerQmlTypes();
    }
    void init()
    {
        scene = std::make_unique<QmlScene>(QSize(480, 400));
        QVERIFY(scene->load(sceneQml));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
    }
    void cleanup() { scene.reset(); }

    // What the button opens takes it from under a pointer that does not move. (A wheel scroll of its
    // list, the pointer moving off it and a screen pushed over it, once the push has ended, take the
    // tip away already.)
    void aTipGoesWhenItsControlDoesFromUnderThePointer_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a menu it opens") << "menuButton" << "More";
    }
    void aTipGoesWhenItsControlDoesFromUnderThePointer()
    {
        QFETCH(QString, button);
        QFETCH(QString, expected);
        rest(button, expected);
        const QPoint at = centre(button);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, at);
        // A tip has no time limit of its own: one that stays, stays; a loaded machine may take a while
        // to open the menu.
        QTRY_VERIFY2_WITH_TIMEOUT(!tipShown() || tipText() != expected,
                                  qPrintable(QStringLiteral("the tip \"%1\" stayed").arg(expected)), 3000);
    }
};

QTEST_MAIN(TestTooltips)
#include "tst_tooltips.moc"
