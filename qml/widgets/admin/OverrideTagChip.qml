import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One tag of the override editor: an effective tag as a filter chip (selected: kept; unselected: to be
// removed), a tag to add with a plus before it, or a removal of a tag no longer served, struck through.
// The last two carry a delete icon.
AbstractButton {
    id: root

    property string tag
    // "effective", "added" or "removed".
    property string kind: "effective"
    property bool selected: true
    signal deleteRequested()

    readonly property var style: Neu.theme.chip
    readonly property bool filter: kind === "effective"

    objectName: "tagChip_" + tag
    focusPolicy: filter ? Qt.StrongFocus : Qt.NoFocus
    // A filter chip's own press only asks; the model's answer comes back through `selected`.
    readonly property bool kept: filter && selected
    implicitHeight: 32
    implicitWidth: row.implicitWidth + 20
    hoverEnabled: true
    Accessible.name: tag

    background: Rectangle {
        color: root.filter && !root.kept ? "transparent"
               : root.filter ? Neu.colors.tokens.accent : root.style.background
        border.color: root.style.borderColor
        border.width: root.style.borderWidth
        radius: root.style.radius
        opacity: root.kind === "removed" ? 0.7 : 1
        NeuFocusRing {
            control: root
            boxRadius: root.style.radius
        }
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Icon {
                visible: root.filter && root.kept
                iconName: "check"
                size: 16
                color: root.style.text.color
            }
            Text {
                visible: root.kind === "added"
                text: "+"
                font.family: root.style.text.font.family
                font.pixelSize: root.style.text.font.pixelSize
                font.bold: true
                color: root.style.text.color
            }
            Text {
                objectName: "tagLabel"
                text: root.tag
                textFormat: Text.PlainText
                font.family: root.style.text.font.family
                font.pixelSize: root.style.text.font.pixelSize
                font.strikeout: root.kind === "removed"
                color: root.filter && !root.kept ? Neu.colors.ink : root.style.text.color
            }
            IconButton {
                objectName: "deleteTag_" + root.tag
                visible: !root.filter
                implicitWidth: 22
                implicitHeight: 22
                padding: 0
                iconName: "close"
                iconSize: 16
                focusPolicy: Qt.NoFocus
                iconColor: root.style.text.color
                tip: "Delete"
                onClicked: root.deleteRequested()
            }
        }
    }
}
