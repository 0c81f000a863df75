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
        IconButton {
            objectName: "clearSelection"
            iconName: "close"
            tip: "Clear selection"
            onClicked: root.clearPressed()
        }
        Label {
            objectName: "selectionCount"
            Layout.fillWidth: true
            text: root.count + " selected"
            font.weight: Font.Bold
            color: Neu.colors.tokens.onAccent
        }
        IconButton {
            objectName: "bulkMove"
            iconName: "drive_file_move"
            tip: "Move to folder"
            onClicked: root.movePressed()
        }
        IconButton {
            objectName: "bulkTag"
            iconName: "label"
            tip: "Add tag"
            onClicked: root.tagPressed()
        }
        IconButton {
            objectName: "bulkDelete"
            iconName: "delete"
            tip: "Delete"
            onClicked: root.deletePressed()
        }
    }
}
