import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Wavorly.Core

// A check box with Material's hover and press round its box. The software renderer draws no ripple, so
// under it the same circle is a plain fill of the ripple's colour; the renderer is fixed for the run.
CheckBox {
    id: control

    indicator: CheckIndicator {
        x: !control.text ? control.leftPadding + (control.availableWidth - width) / 2
           : control.mirrored ? control.width - width - control.rightPadding
           : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control

        Loader {
            objectName: "checkBoxStateLayer"
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 28
            height: 28
            z: -1
            readonly property bool active: control.enabled
                                           && (control.down || control.visualFocus || control.hovered)
            readonly property color stateColor: control.checked ? control.Material.highlightedRippleColor
                                                                : control.Material.rippleColor
            sourceComponent: SceneRenderer.software ? plainStates : ripple

            Component {
                id: ripple
                Ripple {
                    anchor: control
                    pressed: control.pressed
                    active: parent.active
                    color: parent.stateColor
                }
            }
            Component {
                id: plainStates
                Rectangle {
                    objectName: "plainCheckBoxState"
                    visible: parent.active
                    radius: width / 2
                    color: parent.stateColor
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        visible: control.down
                        color: parent.color
                    }
                }
            }
        }
    }
}
