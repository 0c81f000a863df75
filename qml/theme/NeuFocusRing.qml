import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The keys' mark on a boxed control (a button, a chip), drawn by the control itself just outside its
// box while the focus came from the keyboard. It goes inside the control's background.
FocusMarkRing {
    id: ring

    required property Item control

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -outset
    visible: control.visualFocus
}
