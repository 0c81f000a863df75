import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A round button (the floating add buttons) whose surface draws under either renderer.
RoundButton {
    id: root

    background: ButtonSurface {
        implicitWidth: root.Material.buttonHeight
        implicitHeight: root.Material.buttonHeight
        radius: root.radius
        ripple: false
    }
}
