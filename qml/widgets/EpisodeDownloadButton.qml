import QtQuick

// An episode's download control: this build cannot download episodes, so it takes no room.
Item {
    property var episode
    property var show

    objectName: "episodeDownloadButton"
    implicitWidth: 0
    implicitHeight: 0
}
