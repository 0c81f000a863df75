import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// A jump by a number of seconds; without an action (enabled false) it is disabled.
ToolButton {
    background: ToolButtonSurface {}
    id: root

    property int seconds: 30
    property bool forward: false
    readonly property bool dedicatedIcon: PlaybackText.hasDedicatedSkipIcon(seconds)

    objectName: forward ? "skipForward" : "skipBack"
    implicitWidth: 32
    implicitHeight: 32
    padding: 0
    HoverTip { id: hoverTip; control: root }
    ToolTip.visible: hoverTip.show
    ToolTip.text: PlaybackText.skipTooltip(seconds, forward)
    // Read as the button's name; the drawing is the circular arrow with the number inside it.
    text: PlaybackText.skipTooltip(seconds, forward)
    contentItem: Item {
        // One circular arrow, mirrored for forward; the number sits inside it.
        Icon {
            objectName: "skipArrow"
            anchors.centerIn: parent
            iconName: "replay"
            size: 30
            mirror: root.forward
            opacity: root.enabled ? 1 : 0.4
        }
        Label {
            objectName: "skipNumber"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 2
            text: root.seconds
            font.pixelSize: root.dedicatedIcon ? 8 : 9
            font.weight: 700
            lineHeight: 1
            opacity: root.enabled ? 1 : 0.4
        }
    }
}
