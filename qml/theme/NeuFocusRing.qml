import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The keys' mark on a boxed control (a button, a chip): an ink ring just outside its box, shown while
// the focus came from the keyboard. It goes inside the control's background.
Rectangle {
    required property Item control
    // The radius of the box it rings.
    property real boxRadius: 0

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: boxRadius > 0 ? boxRadius + 3 : 0
    color: "transparent"
    border.width: 2
    border.color: Neu.colors.ink
    visible: control.visualFocus
}
