import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// One show in a list: artwork, title on one line and the author and episode count. A directory row
// (a show of the chart or the directory) has an add button as well. From the keys, Enter opens the
// show and Space adds a directory row's show.
ItemDelegate {
    id: root

    required property var show
    property string subtitle
    property bool directory: false
    // The add of this show runs.
    property bool adding: false
    // The list's current row, its one stop of the Tab order.
    property bool current: !ListView.view || ListView.isCurrentItem

    signal addPressed()

    objectName: directory ? "podcastDirectoryRow" : "podcastShowRow"
    background: RowBackground {}
    focusPolicy: current || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    Keys.onSpacePressed: event => {
        if (!root.directory)
            event.accepted = false
        else if (!event.isAutoRepeat && !root.adding)
            root.addPressed()
    }
    width: ListView.view ? ListView.view.width : (parent ? parent.width : implicitWidth)
    padding: 8
    leftPadding: 16
    rightPadding: 8

    contentItem: RowLayout {
        spacing: 12
        PodcastArt {
            url: root.show.imageUrl
            size: 52
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "podcastRowTitle"
                Layout.fillWidth: true
                text: root.show.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Neu.familyFor(text, Neu.theme.fontFamily)
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "podcastRowSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: 0.75
                font.pixelSize: 12
            }
        }
        IconButton {
            objectName: "podcastAdd"
            visible: root.directory
            enabled: !root.adding
            iconName: "add_circle"
            iconSize: 24
            tip: "Add"
            focusPolicy: Qt.NoFocus
            onClicked: root.addPressed()
        }
    }
}
