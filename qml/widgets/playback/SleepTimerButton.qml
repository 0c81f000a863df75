import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Opens the sleep-timer sheet; shows what is set: the remaining time, "ep" for the end of the episode.
ToolButton {
    background: ToolButtonSurface {}
    id: root

    required property AudioNotifier audio
    readonly property var state: audio.state
    readonly property bool armed: state.hasSleepTimer || state.sleepAtEndOfEpisode
    property int _tick: 0

    objectName: "sleepTimerButton"
    // Filled while a sleep is set, outlined otherwise.
    icon.source: armed ? "qrc:/qt/qml/Wavorly/icons/bedtime.svg" : "qrc:/qt/qml/Wavorly/icons/bedtime_outlined.svg"
    display: text.length > 0 ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
    text: state.hasSleepTimer ? (_tick, root.audio.formatSleepRemaining(audio.sleepRemainingMs()))
          : state.sleepAtEndOfEpisode ? "ep" : ""
    Accessible.name: text.length > 0 ? "Sleep timer " + text : "Sleep timer"
    onClicked: sheet.open()

    // Ticks only while an end time is set.
    Timer {
        interval: 1000
        repeat: true
        running: root.state.hasSleepTimer
        onTriggered: root._tick++
    }

    LazyPopup {
        id: sheet
        sourceComponent: SleepTimerSheet {
            audio: root.audio
            parent: root.Window.window ? root.Window.window.contentItem : root
        }
    }
}
