import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A folder in the recordings list: its name and how many recordings its subtree holds. A tap enters
// it; the menu renames, moves or deletes it.
ItemDelegate {
    id: root

    property string folderId
    property string folderName
    property string folderCount

    signal menuChosen(string action)

    objectName: "folderRow_" + folderId
    background: RowBackground {}
    focusPolicy: Qt.StrongFocus
    width: parent ? parent.width : implicitWidth
    padding: 8
    leftPadding: 16
    rightPadding: 4

    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: Neu.colors.tokens.radius
            color: Neu.colors.paper
            border.color: Neu.colors.ink
            border.width: 1
            Icon {
                anchors.centerIn: parent
                iconName: "folder"
                size: 20
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "folderName"
                Layout.fillWidth: true
                text: root.folderName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "folderCount"
                text: root.folderCount
                font.pixelSize: 12
                opacity: 0.75
            }
        }
        IconButton {
            objectName: "folderMenuButton"
            iconName: "more_vert"
            iconSize: 24
            tip: "More"
            onClicked: menu.open()
            AppMenu {
                id: menu
                AppMenuItem { objectName: "folderRename"; text: "Rename"; onTriggered: root.menuChosen("rename") }
                AppMenuItem { objectName: "folderMove"; text: "Move…"; onTriggered: root.menuChosen("move") }
                AppMenuItem { objectName: "folderDelete"; text: "Delete"; onTriggered: root.menuChosen("delete") }
            }
        }
    }
}
