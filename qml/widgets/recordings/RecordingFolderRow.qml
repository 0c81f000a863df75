import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A folder in the recordings list: its name and how many recordings its subtree holds. A tap enters
// it; the menu renames, moves or deletes it. From the keys, Enter enters it and the menu key (or
// Shift+F10) opens the menu.
ItemDelegate {
    id: root

    property string folderId
    property string folderName
    property string folderCount
    // The list's current row, its one stop of the Tab order.
    property bool current: true

    signal menuChosen(string action)

    objectName: "folderRow_" + folderId
    background: RowBackground {}
    focusPolicy: current || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            menu.open()
            event.accepted = true
        }
    }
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
            focusPolicy: Qt.NoFocus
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
