import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Opens the sleep-timer sheet; shows what is set: the remaining time, "ep" for the end of the episode.
ToolButton {
    id: root

    required property AudioNotifier audio
    readonly property var state: audio.state
    readonly property bool armed: state.hasSleepTimer || state.sleepAtEndOfEpisode
    property int _tick: 0

    objectName: "sleepTimerButton"
    // Filled while a sleep is set, outlined otherwise.
    text: (armed ? "\u263E" : "\u263D") + (state.hasSleepTimer
              ? " " + (_tick, root.audio.formatSleepRemaining(audio.sleepRemainingMs()))
              : state.sleepAtEndOfEpisode ? " ep" : "")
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
