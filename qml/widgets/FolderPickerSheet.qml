import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Asks for a recording folder: the top level, then the folder tree indented by depth, the current
// folder checked. showFolderPicker() opens the sheet; chosen() gives the folder id (undefined for the
// top level), dismissed() that nothing was chosen. "New folder" asks for a name and makes the folder
// under the current one through `creator`; once made, the sheet closes with it.
Drawer {
    id: sheet

    // The folder tree as the folders holder has it; the rows follow it and the sheet never loads it.
    property var tree
    property var current: undefined
    property var excludeSubtree: undefined
    property string title: "Move to folder"
    property FolderCreator creator: null
    property bool _chose: false
    property var _choice: undefined

    signal chosen(var folderId)
    signal dismissed()
    signal createRequested(string name, var parentId)

    // `options`: {excludeSubtree, title}, both optional.
    function showFolderPicker(current, options): void {
        sheet.current = current
        sheet.excludeSubtree = options && options.excludeSubtree !== undefined ? options.excludeSubtree : undefined
        sheet.title = options && options.title ? options.title : "Move to folder"
        _choose(false, undefined)
        open()
    }
    function _choose(chose: bool, folderId): void {
        _chose = chose
        _choice = folderId
    }
    function _pick(folderId): void {
        _choose(true, folderId)
        close()
    }

    objectName: "folderPickerSheet"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    focus: true
    // Opened by its callers only, never by a drag from the window's edge.
    dragMargin: 0
    width: parent ? parent.width : 400
    height: Math.min(content.implicitHeight, (parent ? parent.height : 640) * 0.7)
    // Not from under the name prompt, should it be asked for before the sheet has finished opening.
    onOpened: if (!namePrompt.visible) list.forceActiveFocus(Qt.TabFocusReason)
    onClosed: _chose ? chosen(_choice) : dismissed()

    FolderPickerModel {
        id: rows
        current: sheet.current
        excludeSubtree: sheet.excludeSubtree
        creator: sheet.creator
        onCreated: folderId => { if (sheet.opened) sheet._pick(folderId) }
        onFailed: text => { if (sheet.opened) snack.show(text, 4000) }
    }

    Binding {
        target: rows
        property: "tree"
        value: sheet.tree
        when: sheet.tree !== undefined && sheet.tree !== null
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Label {
                objectName: "folderPickerTitle"
                Layout.fillWidth: true
                text: sheet.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Neu.theme.text.titleMedium.font
            }
            SpinnerButton {
                objectName: "folderPickerNewFolder"
                variant: "text"
                iconName: "create_new_folder"
                text: "New folder"
                busy: rows.creating
                enabled: rows.creator !== null && !rows.creating
                onClicked: namePrompt.ask("New folder", "")
            }
        }
        ListView {
            id: list
            objectName: "folderPickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight + 8
            clip: true
            model: rows
            // One stop of the Tab order, its current row; the arrows move between the rows.
            ListKeys { view: list }
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                required property var folderId
                required property string name
                required property int indent
                required property bool checkMark
                required property bool topLevel
                required property int index

                objectName: "folderPickerRow_" + index
                background: RowBackground {}
                width: ListView.view.width
                focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                leftPadding: indent
                rightPadding: 16
                // Wherever the keys put the focus, by Tab or by the arrows.
                highlighted: activeFocus
                onClicked: sheet._pick(folderId)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: RowLayout {
                    spacing: 12
                    Icon {
                        objectName: "folderPickerIcon"
                        iconName: row.topLevel ? "home" : "folder"
                        size: 20
                        Layout.preferredWidth: 24
                    }
                    Label {
                        objectName: "folderPickerName"
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Icon {
                        objectName: "folderPickerCheck"
                        visible: row.checkMark
                        iconName: "check"
                        size: 20
                    }
                }
            }
        }
    }

    KeepFocusInView { flickable: list }

    SnackBar { id: snack }

    // A popup takes its theme from the window rather than from the sheet; given the sheet's here.
    FolderNamePrompt {
        id: namePrompt
        Material.theme: sheet.Material.theme
        Material.accent: sheet.Material.accent
        Material.background: sheet.Material.background
        Material.foreground: sheet.Material.foreground
        onFinished: name => {
            if (name === undefined || !sheet.opened)
                return
            sheet.createRequested(name, sheet.current)
            rows.createFolder(name)
        }
    }
}
