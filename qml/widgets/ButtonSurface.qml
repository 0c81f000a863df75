import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Wavorly.Core

// A raised button's surface as Material draws it: its colour, its elevation shadow and the ripple (a
// round button's states are plain fills). Material draws the surface through a layer with a shader
// effect, which the software renderer cannot draw (only the label is left), so under it the surface is
// plain with a thin edge, and hover and press are plain fills. Set as a button's background.
Rectangle {
    id: root

    readonly property T.Button control: parent
    // A round button's states are plain fills under either renderer, as Material draws them.
    property bool ripple: true
    readonly property bool raised: control.Material.buttonColor.a > 0

    implicitWidth: 64
    implicitHeight: control.Material.buttonHeight
    radius: 2
    color: !control.enabled ? control.Material.buttonDisabledColor
           : control.highlighted ? (control.checked ? control.Material.highlightedCheckedButtonColor
                                                    : control.Material.highlightedButtonColor)
           : control.Material.buttonColor
    border.width: SceneRenderer.software && raised ? 1 : 0
    border.color: Qt.tint(color, control.Material.dividerColor)

    layer.enabled: !SceneRenderer.software && control.enabled && raised
    layer.effect: ElevationEffect {
        elevation: root.control.Material.elevation
    }

    Loader {
        objectName: "buttonStateLayer"
        anchors.fill: parent
        sourceComponent: root.ripple && !SceneRenderer.software ? rippleStates : plainStates
    }

    Component {
        id: rippleStates
        Ripple {
            clipRadius: root.radius
            pressed: root.control.pressed
            anchor: root.control
            active: enabled && (root.control.down || root.control.visualFocus || root.control.hovered)
            color: root.control.flat && root.control.highlighted ? root.control.Material.highlightedRippleColor
                                                                 : root.control.Material.rippleColor
        }
    }
    Component {
        id: plainStates
        Item {
            objectName: "plainButtonState"
            Rectangle {
                anchors.fill: parent
                radius: root.radius
                visible: root.enabled && (root.control.hovered || root.control.visualFocus)
                color: root.control.Material.rippleColor
            }
            Rectangle {
                anchors.fill: parent
                radius: root.radius
                visible: root.control.down
                color: root.control.Material.rippleColor
            }
        }
    }
}
