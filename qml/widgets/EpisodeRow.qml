import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// One episode, dense: its mark ("held" by the player, "completed", "play", or "article" in a preview),
// the title on at most two lines, the date and length, and a thin bar of the listening progress. In a
// list view only the current row is a stop of the Tab order; Enter or Space does what a tap does.
ItemDelegate {
    id: root

    property string title
    property string subtitle
    property string mark: "play"
    property bool hasProgress: false
    property real progress: 0
    default property alias trailing: trailingRow.data

    objectName: "episodeRow"
    background: RowBackground {}
    focusPolicy: !ListView.view || ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    width: ListView.view ? ListView.view.width : (parent ? parent.width : implicitWidth)
    topPadding: 6
    bottomPadding: 6
    leftPadding: 16
    rightPadding: 8

    contentItem: RowLayout {
        spacing: 12
        Item {
            objectName: "episodeMark"
            readonly property string mark: root.mark
            Layout.preferredWidth: 28
            implicitHeight: 24
            Icon {
                anchors.centerIn: parent
                iconName: ({ held: "graphic_eq", completed: "check_circle", article: "article" })[root.mark] || "play_circle_outline"
                color: root.mark === "completed" ? "#2E7D32" : Material.foreground
            }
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
