import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly

// A place row that unfolds its body in place (one region or city of the tree).
Column {
    id: root

    property string title
    property string subtitle
    property var stationCount: 0
    property int depth: 0
    property bool expanded: false
    property Component body: null
    // The tree's keys (ListKeys), whose one Tab stop is its current row.
    property var keys: null

    signal toggled()

    ItemDelegate {
        id: row
        readonly property bool listRow: true
        objectName: "expandableRow"
        background: RowBackground {}
        width: root.width
        highlighted: root.expanded
        // The tree's stop while current: Enter unfolds it as a click does.
        focusPolicy: !root.keys || root.keys.currentRow === row || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        leftPadding: root.depth * 20 + 16
        rightPadding: 16
        onClicked: root.toggled()
        contentItem: RowLayout {
            spacing: 12
            Icon { iconName: root.expanded ? "expand_more" : "chevron_right"; size: 20 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "expandableSubtitle"
                    Layout.fillWidth: true
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    opacity: 0.75
                }
            }
            Label { text: root.stationCount }
        }
    }
    Loader {
        objectName: "expandableBody"
        width: root.width
        active: root.expanded && root.body !== null
        sourceComponent: root.body
    }
}
