import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One recording of the recordings list: play or stop square (a checkbox while selecting), the title,
// the subtitle or the search snippet, the folder while searching, and the detail line. A tap plays or
// stops, a long press selects; swiping towards the start asks to delete; the menu has the rest. From
// the keys, Enter or Space does what a tap does and the menu key (or Shift+F10) opens the menu.
SwipeDelegate {
    id: root

    property string recordingId
    property string title
    property string subtitle
    property var snippet: []
    property string folderLabel
    property string detail
    property string source
    property bool offline
    property bool loaded
    property bool selected
    property bool threeLine
    property bool selecting: false
    // The list's current row, its one stop of the Tab order.
    property bool current: true

    signal menuChosen(string action)
    signal deleteSwiped()
    signal toggled()

    function springBack(): void { swipe.close() }

    objectName: "recordingRow_" + recordingId
    background: RowBackground {
        baseColor: Material.backgroundColor
        rippleEnabled: root.swipe.position === 0
    }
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
    highlighted: selected

    swipe.enabled: !selecting
    swipe.right: Rectangle {
        width: parent.width
        height: parent.height
        color: Neu.colors.tokens.error
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            iconName: "delete"
            color: "white"
            size: 24
        }
    }
    swipe.onCompleted: root.deleteSwiped()
    onPressAndHold: root.toggled()

    contentItem: RowLayout {
        spacing: 12
        Loader {
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: root.selecting ? box : square
        }
        Component {
            id: box
            AppCheckBox {
                objectName: "recordingCheck"
                focusPolicy: Qt.NoFocus
                checked: root.selected
                onToggled: root.toggled()
            }
        }
        Component {
            id: square
            Rectangle {
                objectName: "recordingPlaySquare"
                implicitWidth: 40
                implicitHeight: 40
                radius: Neu.colors.tokens.radius
                color: root.loaded ? Neu.colors.tokens.accent2 : Neu.colors.tokens.accent
                border.color: Neu.colors.ink
                border.width: 1
                Icon {
                    anchors.centerIn: parent
                    iconName: root.loaded ? "stop" : "play_arrow"
                    color: Neu.colors.tokens.onAccent
                    size: 20
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "recordingTitle"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Neu.familyFor(text, Neu.theme.fontFamily)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "recordingSnippet"
                Layout.fillWidth: true
                visible: root.snippet.length > 0
                // Server text drawn as plain text: each piece is escaped, only the bold is ours.
                text: root.snippet.map(p => {
                    const t = p.text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                    return p.bold ? "<b>" + t + "</b>" : t
                }).join("")
                textFormat: Text.StyledText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: root.Material.foreground
            }
            Label {
                objectName: "recordingSubtitle"
                Layout.fillWidth: true
                visible: root.snippet.length === 0 && text.length > 0
                text: root.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: 0.8
            }
            Label {
                objectName: "recordingFolder"
                Layout.fillWidth: true
                visible: root.folderLabel.length > 0
                text: "in " + root.folderLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                opacity: 0.75
            }
            RowLayout {
                spacing: 4
                Icon {
                    visible: root.source !== "stream"
                    iconName: root.source === "upload" ? "upload" : "mic"
                    size: 14
                }
                Icon {
                    objectName: "recordingOffline"
                    visible: root.offline
                    iconName: "check"
                    size: 14
                }
                Label {
                    objectName: "recordingDetail"
                    Layout.fillWidth: true
                    text: root.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 11
                    opacity: 0.75
                }
            }
        }
        IconButton {
            id: menuButton
            objectName: "recordingMenuButton"
            iconName: "more_vert"
            iconSize: 24
            tip: "More"
            focusPolicy: Qt.NoFocus
            onClicked: menu.open()
            // Made when first opened: a long library makes and drops rows as it scrolls.
            LazyPopup {
                id: menu
                sourceComponent: AppMenu {
                    objectName: "recordingMenu"
                    parent: menuButton
                    AppMenuItem { objectName: "menuEdit"; text: "Edit"; onTriggered: root.menuChosen("edit") }
                    AppMenuItem { objectName: "menuSave"; text: "Save file…"; onTriggered: root.menuChosen("save") }
                    AppMenuItem { objectName: "menuMove"; text: "Move to folder…"; onTriggered: root.menuChosen("move") }
                    AppMenuItem { objectName: "menuSelect"; text: "Select"; onTriggered: root.menuChosen("select") }
                    AppMenuItem { objectName: "menuDelete"; text: "Delete"; onTriggered: root.menuChosen("delete") }
                }
            }
        }
    }
}
