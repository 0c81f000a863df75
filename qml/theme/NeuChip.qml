import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A chip: accent3 with an ink side and an on-accent label.
AbstractButton {
    id: root

    readonly property var style: Neu.theme.chip

    implicitHeight: 32
    leftPadding: 12
    rightPadding: 12
    font: style.text.font

    background: Rectangle {
        color: root.style.background
        border.color: root.style.borderColor
        border.width: root.style.borderWidth
        radius: root.style.radius
    }
    contentItem: Text {
        text: root.text
        font: root.font
        color: root.style.text.color
        verticalAlignment: Text.AlignVCenter
    }
}
