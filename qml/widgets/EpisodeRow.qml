import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// One episode, dense: its mark ("held" by the player, "completed", "play", or "article" in a preview),
// the title on at most two lines, the date and length, and a thin bar of the listening progress.
ItemDelegate {
    id: root

    property string title
    property string subtitle
    property string mark: "play"
    property bool hasProgress: false
    property real progress: 0
    default property alias trailing: trailingRow.data

    objectName: "episodeRow"
    focusPolicy: Qt.StrongFocus
    width: ListView.view ? ListView.view.width : (parent ? parent.width : implicitWidth)
    topPadding: 6
    bottomPadding: 6
    leftPadding: 16
    rightPadding: 8

    contentItem: RowLayout {
        spacing: 12
        Label {
            objectName: "episodeMark"
            Layout.preferredWidth: 28
            horizontalAlignment: Text.AlignHCenter
            readonly property string mark: root.mark
            text: root.mark === "held" ? "\u2582\u2586\u2584"
                : root.mark === "completed" ? "\u2714"
                : root.mark === "article" ? "\u2630" : "\u25B7"
            color: root.mark === "completed" ? "#2E7D32" : Material.foreground
            font.pixelSize: root.mark === "held" ? 14 : 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "episodeTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                font.family: Neu.familyFor(text, Neu.theme.fontFamily)
            }
            Label {
                objectName: "episodeSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: 0.75
                font.pixelSize: 12
            }
            ProgressBar {
                objectName: "episodeProgress"
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.preferredHeight: 3
                visible: root.hasProgress
                from: 0
                to: 1
                value: root.progress
            }
        }
        Row { id: trailingRow }
    }
}
