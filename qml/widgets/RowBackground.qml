import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Wavorly.Core

// A row's background as Material draws an item delegate's: its highlight, and the ripple for hover,
// focus and press. Under the software renderer the ripple keeps a window-sized pixmap for every row it
// has shown on and paints it unclipped across the list, so there the same states are plain rectangles
// of the ripple's colour. The renderer is fixed for the run: a row decides once, when it is made.
// Set as a control's background, it follows that control.
Rectangle {
    id: root

    readonly property T.AbstractButton control: parent
    // The states that show; a menu entry's hover is its highlight.
    property bool active: control !== null && (control.down || control.visualFocus || control.hovered)
    // Off while a swipe row is swiped.
    property bool rippleEnabled: true
    // Under the highlight: a swipe row's face hides what it uncovers.
    property color baseColor: "transparent"

    readonly property bool pressed: control !== null && control.pressed

    implicitHeight: Material.delegateHeight
    color: baseColor

    Rectangle {
        anchors.fill: parent
        visible: root.control !== null && root.control.highlighted
        color: root.Material.listHighlightColor
    }

    Loader {
        objectName: "rowStateLayer"
        anchors.fill: parent
        sourceComponent: SceneRenderer.software ? plainStates : ripple
    }

    Component {
        id: ripple
        Ripple {
            clip: visible
            enabled: root.rippleEnabled
            pressed: root.pressed
            anchor: root.control
            active: enabled && root.active
            color: root.Material.rippleColor
        }
    }
    Component {
        id: plainStates
        // Hover and focus as the ripple's resting fill; a press adds its wave, which covers the row.
        Rectangle {
            objectName: "plainRowState"
            visible: root.rippleEnabled && root.enabled && root.active
            color: root.Material.rippleColor
            Rectangle {
                anchors.fill: parent
                visible: root.pressed
                color: root.Material.rippleColor
            }
        }
    }
}
