import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// One show in a list: artwork, title on one line and the author and episode count. A directory row
// (a show of the chart or the directory) has an add button as well.
ItemDelegate {
    id: root

    required property var show
    property string subtitle
    property bool directory: false
    // The add of this show runs.
    property bool adding: false

    signal addPressed()

    objectName: directory ? "podcastDirectoryRow" : "podcastShowRow"
    focusPolicy: Qt.StrongFocus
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
        ToolButton {
            objectName: "podcastAdd"
            visible: root.directory
            enabled: !root.adding
            text: "\u2295"
            font.pixelSize: 22
            ToolTip.visible: hovered
            ToolTip.text: "Add"
            onClicked: root.addPressed()
        }
    }
}
