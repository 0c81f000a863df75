import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The player bar's read-out of a set sleep: nothing (and no ticker) while none is set.
Rectangle {
    id: root

    required property AudioNotifier audio
    required property color onAccent
    readonly property var state: audio.state
    property int _tick: 0

    objectName: "sleepTimerChip"
    visible: state.hasSleepTimer || state.sleepAtEndOfEpisode
    implicitWidth: visible ? content.implicitWidth + 12 : 0
    implicitHeight: visible ? label.implicitHeight + 4 : 0
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: onAccent

    Timer {
        interval: 1000
        repeat: true
        running: root.visible
        onTriggered: root._tick++
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 2
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            iconName: "bedtime"
            size: 12
            color: root.onAccent
        }
        Label {
            id: label
            objectName: "sleepTimerChipText"
            anchors.verticalCenter: parent.verticalCenter
            color: root.onAccent
            font.pixelSize: 11
            text: (root._tick, root.state.hasSleepTimer
                                   ? root.audio.formatSleepRemaining(root.audio.sleepRemainingMs())
                                   : "ep")
        }
    }
}
