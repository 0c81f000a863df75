import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Wavorly.Core

// A tool button's or a tab's hover and press as Material draws them: a ripple, round (half the
// button's height) on a square icon. The software renderer draws no ripple there, so under it the same
// shape is a plain fill of the ripple's colour. Set as the button's background.
Item {
    id: root

    readonly property T.AbstractButton control: parent
    // A tab's ripple fills the tab.
    property bool round: true
    readonly property bool square: round && control.contentItem !== null
                                   && control.contentItem.width <= control.contentItem.height
    readonly property bool active: control.enabled && (control.down || control.visualFocus || control.hovered)

    implicitWidth: control.Material.touchTarget
    implicitHeight: control.Material.touchTarget

    Loader {
        objectName: "toolButtonStateLayer"
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: root.square ? parent.height / 2 : parent.width
        height: root.square ? parent.height / 2 : parent.height
        sourceComponent: SceneRenderer.software ? plainStates : ripple
    }

    Component {
        id: ripple
        Ripple {
            clip: !root.square
            pressed: root.control.pressed
            anchor: root.control
            active: root.active
            color: root.control.Material.rippleColor
        }
    }
    Component {
        id: plainStates
        Item {
            // Material's round ripple is the circle round its square.
            Rectangle {
                objectName: "plainToolButtonState"
                readonly property real side: root.square ? parent.width * Math.SQRT2 : 0
                x: root.square ? (parent.width - side) / 2 : 0
                y: root.square ? (parent.height - side) / 2 : 0
                width: root.square ? side : parent.width
                height: root.square ? side : parent.height
                visible: root.active
                radius: root.square ? width / 2 : 0
                color: root.control.Material.rippleColor
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    visible: root.control.down
                    color: root.control.Material.rippleColor
                }
            }
        }
    }
}
