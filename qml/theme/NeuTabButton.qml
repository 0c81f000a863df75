import QtQuick
import QtQuick.Controls
import Wavorly.Core

// One tab of NeuTabBar. The selected tab is drawn as paper joined to the content below it.
TabButton {
    id: root

    readonly property var style: Neu.theme.tabBar

    implicitHeight: 44
    // A stop of the Tab order on every platform; Space or Enter selects it.
    focusPolicy: Qt.StrongFocus
    font: checked ? style.selectedLabel.font : style.unselectedLabel.font

    background: Item {
        ConnectedTabIndicator {
            objectName: "tabIndicator"
            x: 0
            y: 0
            width: parent.width
            // The fill runs strokeWidth below the tab, over the content's top border.
            height: parent.height + root.style.indicatorStrokeWidth
            visible: root.checked
            fillColor: root.style.indicatorFill
            strokeColor: root.style.indicatorStroke
            strokeWidth: root.style.indicatorStrokeWidth
            radius: root.style.indicatorRadius
        }
        Rectangle {
            anchors.fill: parent
            radius: root.style.indicatorRadius
            color: root.down ? root.style.pressedOverlay : root.hovered ? root.style.hoveredOverlay : "transparent"
        }
    }
    contentItem: Text {
        text: root.text
        font: root.font
        color: root.checked ? root.style.selectedLabel.color : root.style.unselectedLabel.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
