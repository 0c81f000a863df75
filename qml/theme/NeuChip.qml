import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A chip: accent3 with an ink side and an on-accent label; a checked chip (the chosen one of a row) is
// filled with the accent, its border doubled and its label bold. A stop of the Tab order, ringed there.
AbstractButton {
    id: root

    readonly property var style: Neu.theme.chip

    focusPolicy: Qt.StrongFocus
    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    font: style.text.font

    background: Rectangle {
        color: root.checked ? Neu.colors.tokens.accent : root.style.background
        border.color: root.style.borderColor
        border.width: root.checked ? root.style.borderWidth * 2 : root.style.borderWidth
        radius: root.style.radius
        NeuFocusRing {
            control: root
            boxRadius: root.style.radius
        }
    }
    contentItem: Text {
        text: root.text
        // Labels can come from a server (category names): never markup.
        textFormat: Text.PlainText
        font.family: root.font.family
        font.pixelSize: root.font.pixelSize
        font.bold: root.checked
        color: root.style.text.color
        verticalAlignment: Text.AlignVCenter
    }
}
