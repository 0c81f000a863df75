import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A chip of a choice: unchosen it is an outline on the paper with an ink label, so it never looks
// chosen; the chosen one is filled with the accent, its border doubled and its label bold with a check
// mark. A stop of the Tab order, ringed there.
AbstractButton {
    id: root

    readonly property var style: Neu.theme.chip

    focusPolicy: Qt.StrongFocus
    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    font: style.text.font

    background: Rectangle {
        color: root.checked ? Neu.colors.tokens.accent : Neu.colors.paper
        border.color: root.style.borderColor
        border.width: root.checked ? root.style.borderWidth * 2 : root.style.borderWidth
        radius: root.style.radius
        NeuFocusRing {
            control: root
            boxRadius: root.style.radius
        }
    }
    // An icon of the set before the label; the chosen chip shows a check mark in its place.
    property string iconName
    contentItem: RowLayout {
        // The label's ink, for whoever reads the chip's colours.
        readonly property color color: label.color
        spacing: 4
        Item { Layout.fillWidth: true }
        Icon {
            visible: root.checked || root.iconName.length > 0
            iconName: root.checked ? "check" : root.iconName
            size: 16
            color: label.color
        }
        Text {
            id: label
            text: root.text
            // Labels can come from a server (category names): never markup.
            textFormat: Text.PlainText
            font.family: root.font.family
            font.pixelSize: root.font.pixelSize
            font.bold: root.checked
            color: root.checked ? root.style.text.color : Neu.colors.ink
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            // Rounded up: the layout snaps to whole pixels, and a fraction less than the text's width
            // elides it.
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
        Item { Layout.fillWidth: true }
    }
}
