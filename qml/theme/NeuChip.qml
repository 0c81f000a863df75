import QtQuick
import QtQuick.Controls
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
    contentItem: Text {
        text: root.checked ? "\u2713 " + root.text : root.text
        // Labels can come from a server (category names): never markup.
        textFormat: Text.PlainText
        font.family: root.font.family
        font.pixelSize: root.font.pixelSize
        font.bold: root.checked
        color: root.checked ? root.style.text.color : Neu.colors.ink
        verticalAlignment: Text.AlignVCenter
    }
}
