import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// A jump by a number of seconds; without an action (enabled false) it is disabled.
ToolButton {
    id: root

    property int seconds: 30
    property bool forward: false
    readonly property bool dedicatedIcon: PlaybackText.hasDedicatedSkipIcon(seconds)

    objectName: forward ? "skipForward" : "skipBack"
    implicitWidth: 32
    implicitHeight: 32
    padding: 0
    ToolTip.visible: hovered
    ToolTip.text: PlaybackText.skipTooltip(seconds, forward)
    font.pixelSize: 20
    // The arrow carries the number: the dedicated icons show it small beside the arrow.
    text: PlaybackText.icon(forward ? "forward" : "replay")
    contentItem: Item {
        Label {
            anchors.centerIn: parent
            text: root.text
            font.pixelSize: 26
            color: root.palette.buttonText
            opacity: root.enabled ? 1 : 0.4
        }
        Label {
            objectName: "skipNumber"
            anchors.centerIn: parent
            text: root.seconds
            font.pixelSize: root.dedicatedIcon ? 9 : 10.24
            font.weight: 700
            lineHeight: 1
            color: root.palette.buttonText
            opacity: root.enabled ? 1 : 0.4
        }
    }
}
