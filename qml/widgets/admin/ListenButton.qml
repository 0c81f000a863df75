import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Listen to a station of an admin card: a spinner while the player loads it, Stop while it plays it.
IconButton {
    id: root

    property var container: null
    // The uuids the player's station counts as this one under.
    property var uuids: []
    readonly property var playerState: container ? container.audioPlayer.state : null
    readonly property bool holds: playerState !== null && playerState.hasStation
                                  && uuids.indexOf(playerState.station.stationUuid) >= 0
    readonly property bool loading: holds && playerState.status === 1 // PlayStatus loading
    readonly property bool playing: holds && playerState.status === 2 // PlayStatus playing

    objectName: "listenButton"
    enabled: !loading
    iconName: loading ? "" : (playing ? "stop" : "play_arrow")
    tip: playing ? "Stop" : "Listen"
    Accessible.name: playing ? "Stop" : "Listen"
    BusyIndicator {
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: root.loading
        running: visible
    }
}
