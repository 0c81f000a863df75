import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// In place of the tool row while recordings are selected: clear, the count, and the bulk actions.
Rectangle {
    id: root

    property int count: 0

    signal clearPressed()
    signal movePressed()
    signal tagPressed()
    signal deletePressed()

    objectName: "selectionBar"
    implicitHeight: 52
    color: Neu.colors.tokens.accent
    Material.foreground: Neu.colors.tokens.onAccent

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4
        ToolButton {
            objectName: "clearSelection"
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: "Clear selection"
            onClicked: root.clearPressed()
        }
        Label {
            objectName: "selectionCount"
            Layout.fillWidth: true
            text: root.count + " selected"
            font.weight: Font.Bold
            color: Neu.colors.tokens.onAccent
        }
        ToolButton {
            objectName: "bulkMove"
            text: "\u21C4"
            ToolTip.visible: hovered
            ToolTip.text: "Move to folder"
            onClicked: root.movePressed()
        }
        ToolButton {
            objectName: "bulkTag"
            text: "\u{1F3F7}"
            ToolTip.visible: hovered
            ToolTip.text: "Add tag"
            onClicked: root.tagPressed()
        }
        ToolButton {
            objectName: "bulkDelete"
            text: "\u{1F5D1}"
            ToolTip.visible: hovered
            ToolTip.text: "Delete"
            onClicked: root.deletePressed()
        }
    }
}
