import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The recordings library: the tool row (or the selection bar), the breadcrumb, the uploads, the
// scheduled recordings, and the folders and recordings of the folder shown, or everywhere while
// filtering. The home tab and the recordings page each make one; the rules are the screen model's.
Item {
    id: root

    property var container: null
    property var navigator: null
    property RecordingsScreenModel model: null
    // What the folder picker and the name prompt answer for.
    property var _pending: ({})

    // A back request: used here while something is selected or a folder is shown. A folder left puts
    // the focus on its row in the folder above.
    function handleBack(): bool {
        if (!root.model)
            return false
        const left = root.model.currentFolder
        const used = root.model.back()
        if (used && left !== root.model.currentFolder && root.navigator && root.navigator.focusKeeper)
            root.navigator.focusKeeper.focusRow(list, "folderRow_" + left, 0)
        return used
    }

    objectName: "recordingsBody"

    Component.onCompleted: {
        if (!root.container)
            return
        root.model = root.container.beginRecordings(root)
        root.model.start()
    }

    function _pickFolder(current, options, pending): void {
        root._pending = pending
        folderPicker.showFolderPicker(current, options)
    }
    function _askName(title: string, initial: string, pending): void {
        root._pending = pending
        namePrompt.ask(title, initial)
    }
    function _ask(title: string, text: string, buttons, pending): void {
        root._pending = pending
        choice.ask(title, text, buttons)
    }
    function _onRecordingMenu(row, action: string): void {
        const m = root.model
        if (action === "select")
            m.toggleSelected(row.recordingId)
        else if (action === "move")
            _pickFolder(row.recording.folderId, { title: "Move to folder" }, { kind: "moveRecording", id: row.recordingId })
        else if (action === "edit") {
            if (root.navigator)
                root.navigator.push("RecordingEditScreen", { recording: row.recording })
        } else if (action === "save")
            m.saveFile(row.recordingId)
        else if (action === "delete")
            _ask("Delete Recording", m.deleteConfirmText(row.recordingId),
                 [{ id: "cancel", label: "Cancel" }, { id: "delete", label: "Delete", danger: true }],
                 { kind: "deleteRecording", id: row.recordingId })
    }
    function _onFolderMenu(row, action: string): void {
        const info = root.model.folderInfo(row.folderId)
        if (action === "rename")
            _askName("Rename folder", info.name, { kind: "renameFolder", id: row.folderId })
        else if (action === "move")
            _pickFolder(info.parent, { title: info.moveTitle, excludeSubtree: row.folderId },
                        { kind: "moveFolder", id: row.folderId })
        else if (action === "delete")
            _ask(info.deleteTitle, info.deleteText,
                 info.hasRecordings
                     ? [{ id: "cancel", label: "Cancel" }, { id: "lift", label: "Keep recordings" },
                        { id: "delete", label: "Delete all", danger: true }]
                     : [{ id: "cancel", label: "Cancel" }, { id: "lift", label: "Delete folder" }],
                 { kind: "deleteFolder", id: row.folderId })
    }

    SignInPrompt {
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        visible: root.model && !root.model.signedIn
        navigator: root.navigator
        labelName: "recordingsSignedOut"
        text: "Please log in to view recordings."
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.model && root.model.signedIn

        RowLayout {
            objectName: "recordingsToolRow"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: root.model && !root.model.selecting
            spacing: 4
            ListFilterField {
                id: filter
                objectName: "recordingsFilter"
                Layout.fillWidth: true
                visible: root.model && root.model.hasRecordings
                hintText: "Search title, artist, tags, notes…"
                onTextEdited: text => root.model.setFilter(text)
            }
            Item { Layout.fillWidth: true; visible: !filter.visible }
            IconButton {
                objectName: "recordingsSort"
                visible: root.model && root.model.hasRecordings
                iconName: "sort"
                iconSize: 20
                tip: "Sort"
                onClicked: sortMenu.open()
                AppMenu {
                    id: sortMenu
                    objectName: "recordingsSortMenu"
                    Repeater {
                        model: root.model ? root.model.sortOptions : []
                        delegate: AppMenuItem {
                            required property var modelData
                            objectName: "sort_" + modelData.name
                            text: modelData.label
                            checkable: true
                            checked: root.model && root.model.sort === modelData.name
                            onTriggered: root.model.setSort(modelData.name)
                        }
                    }
                }
            }
            IconButton {
                objectName: "recordingsScheduled"
                visible: root.model && root.model.showScheduled
                iconName: "calendar_month"
                tip: "Scheduled recordings"
                onClicked: if (root.navigator) root.navigator.push("ScheduledRecordingsScreen", {})
            }
            IconButton {
                objectName: "recordingsMic"
                visible: root.model && root.model.showMic
                iconName: "mic"
                tip: "Record from microphone"
                onClicked: micSheet.showMicRecordSheet()
            }
            IconButton {
                objectName: "recordingsUpload"
                visible: root.model && root.model.showUploads
                iconName: "upload"
                tip: "Upload audio file"
                onClicked: root.model.upload()
            }
            IconButton {
                objectName: "recordingsNewFolder"
                iconName: "create_new_folder"
                tip: "New folder"
                onClicked: root._askName("New folder", "", { kind: "newFolder" })
            }
        }

        RecordingsSelectionBar {
            Layout.fillWidth: true
            visible: root.model && root.model.selecting
            count: root.model ? root.model.selectedCount : 0
            onClearPressed: root.model.clearSelection()
            onMovePressed: root._pickFolder(root.model.currentFolder, { title: "Move " + root.model.selectedCount + " to" },
                                            { kind: "moveSelected" })
            onTagPressed: root._askName("Add tag to " + root.model.selectedCount, "", { kind: "tagSelected" })
            onDeletePressed: root._ask("Delete recordings", root.model.deleteSelectedText(),
                                       [{ id: "cancel", label: "Cancel" }, { id: "delete", label: "Delete", danger: true }],
                                       { kind: "deleteSelected" })
        }

        Flickable {
            objectName: "recordingsBreadcrumb"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: crumbs.implicitHeight + 8
            visible: root.model && root.model.breadcrumb.length > 0
            contentWidth: crumbs.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: crumbs
                Label {
                    objectName: "crumbTop"
                    text: "Recordings"
                    font.underline: true
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.model.enterFolder(null) }
                }
                Repeater {
                    model: root.model ? root.model.breadcrumb : []
                    delegate: Row {
                        required property var modelData
                        required property int index
                        readonly property bool last: index === root.model.breadcrumb.length - 1
                        Label {
                            objectName: "crumbSeparator"
                            text: " › "
                        }
                        Label {
                            objectName: "crumb_" + modelData.id
                            text: modelData.name
                            textFormat: Text.PlainText
                            font.underline: !parent.last
                            font.bold: parent.last
                            MouseArea {
                                anchors.fill: parent
                                enabled: !parent.parent.last
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.model.enterFolder(modelData.id)
                            }
                        }
                    }
                }
                Label {
                    visible: root.model && root.model.searching
                    leftPadding: 8
                    text: "(searching everywhere)"
                    font.pixelSize: 11
                    opacity: 0.75
                }
            }
        }

        // A few rows high at most, the rest scroll: thousands may wait, and only the rows in sight are made.
        ListView {
            id: uploadRows
            objectName: "uploadRows"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 228)
            visible: count > 0
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: root.container ? root.container.uploads.rows : null
            // A finished upload leaves every few seconds and the row below comes into sight: taken from
            // the pool, not made anew.
            reuseItems: true
            // Always drawn while rows are out of sight, so that it shows there are more.
            ScrollBar.vertical: ScrollBar {
                policy: uploadRows.contentHeight > uploadRows.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // One stop of the Tab order, like the recordings below.
            ListKeys { view: uploadRows }
            delegate: UploadRow {
                width: ListView.view.width
                current: ListView.isCurrentItem
                onDismissPressed: root.container.uploads.dismiss(job.id)
                onRetryPressed: root.container.uploads.retry(job.id)
            }
        }

        ItemDelegate {
            objectName: "scheduleStrip"
            background: RowBackground {}
            Layout.fillWidth: true
            visible: root.model && root.model.scheduleStrip.length > 0
            leftPadding: 16
            // A stop of the Tab order, opened by Enter as by Space.
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: if (root.navigator) root.navigator.push("ScheduledRecordingsScreen", {})
            contentItem: RowLayout {
                spacing: 8
                Rectangle {
                    visible: root.model && root.model.scheduleRunning
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: Neu.colors.tokens.error
                }
                Icon {
                    visible: !(root.model && root.model.scheduleRunning)
                    iconName: "calendar_month"
                }
                Label {
                    objectName: "scheduleStripText"
                    Layout.fillWidth: true
                    text: root.model ? root.model.scheduleStrip : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Icon { iconName: "chevron_right"; size: 20 }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "recordingsLoading"
                anchors.centerIn: parent
                running: root.model && root.model.loading
                visible: running
            }
            Label {
                objectName: "recordingsError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: root.model && root.model.errorText.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: root.model ? "Error: " + root.model.errorText : ""
            }
            Label {
                objectName: "recordingsEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.model ? root.model.emptyText : ""
            }
            ListView {
                id: list
                objectName: "recordingsList"
                anchors.fill: parent
                clip: true
                model: root.model ? root.model.rows : null
                visible: count > 0
                keyNavigationEnabled: true
                // One stop of the Tab order, its current row; the arrows move between the rows.
                ListKeys { view: list }
                // While the library reloads the list is empty for a moment; the focus waits for its rows.
                readonly property bool loading: root.model ? root.model.loading : false
                delegate: Loader {
                    id: cell
                    required property var model
                    required property int index
                    width: ListView.view.width
                    sourceComponent: model.kind === "folder" ? folderComponent
                                   : model.kind === "divider" ? dividerComponent : recordingComponent
                    Component {
                        id: recordingComponent
                        RecordingRow {
                            id: rowItem
                            readonly property var recording: cell.model.recording
                            recordingId: cell.model.recordingId
                            title: cell.model.title
                            subtitle: cell.model.subtitle
                            snippet: cell.model.snippet
                            folderLabel: cell.model.folderLabel
                            detail: cell.model.detail
                            source: cell.model.source
                            offline: cell.model.offline
                            loaded: cell.model.loaded
                            selected: cell.model.selected
                            threeLine: cell.model.threeLine
                            selecting: root.model ? root.model.selecting : false
                            current: cell.ListView.isCurrentItem
                            onClicked: root.model.activate(recordingId)
                            onToggled: root.model.toggleSelected(recordingId)
                            onMenuChosen: action => root._onRecordingMenu(rowItem, action)
                            onDeleteSwiped: root._ask("Delete Recording", root.model.deleteConfirmText(recordingId),
                                                      [{ id: "cancel", label: "Cancel" }, { id: "delete", label: "Delete", danger: true }],
                                                      { kind: "swipeDelete", id: recordingId, row: rowItem })
                        }
                    }
                    Component {
                        id: folderComponent
                        RecordingFolderRow {
                            id: folderItem
                            folderId: cell.model.folderId
                            folderName: cell.model.folderName
                            folderCount: cell.model.folderCount
                            current: cell.ListView.isCurrentItem
                            onClicked: {
                                root.model.enterFolder(folderId)
                                // Inside, the focus the row had goes to the first row.
                                if (root.navigator && root.navigator.focusKeeper)
                                    root.navigator.focusKeeper.focusRow(list, "", 0)
                            }
                            onMenuChosen: action => root._onFolderMenu(folderItem, action)
                        }
                    }
                    Component {
                        id: dividerComponent
                        RowLayout {
                            objectName: "alsoMatches"
                            height: 36
                            spacing: 8
                            Rectangle { Layout.fillWidth: true; Layout.leftMargin: 16; height: 1; color: Neu.colors.ink; opacity: 0.3 }
                            Label { text: "Also matches in notes"; font.pixelSize: 12; opacity: 0.8 }
                            Rectangle { Layout.fillWidth: true; Layout.rightMargin: 16; height: 1; color: Neu.colors.ink; opacity: 0.3 }
                        }
                    }
                }
            }
        }
    }

    FolderPickerSheet {
        id: folderPicker
        tree: root.container ? root.container.folders.tree : null
        creator: root.container ? root.container.folderCreator : null
        onChosen: folderId => {
            const p = root._pending
            if (p.kind === "moveRecording")
                root.model.moveRecording(p.id, folderId)
            else if (p.kind === "moveSelected")
                root.model.moveSelected(folderId)
            else if (p.kind === "moveFolder")
                root.model.moveFolder(p.id, folderId)
        }
    }
    FolderNamePrompt {
        id: namePrompt
        onFinished: name => {
            const p = root._pending
            if (name === undefined)
                return
            if (p.kind === "renameFolder")
                root.model.renameFolder(p.id, name)
            else if (p.kind === "tagSelected")
                root.model.tagSelected(name)
            else if (p.kind === "newFolder")
                root.model.newFolder(name)
        }
    }
    ChoiceDialog {
        id: choice
        onAnswered: answer => {
            const p = root._pending
            if (p.kind === "swipeDelete") {
                if (answer === "delete")
                    root.model.swipeDelete(p.id)
                else if (p.row)
                    p.row.springBack()
            } else if (answer === "delete" && p.kind === "deleteRecording")
                root.model.deleteRecording(p.id)
            else if (answer === "delete" && p.kind === "deleteSelected")
                root.model.deleteSelected()
            else if ((answer === "delete" || answer === "lift") && p.kind === "deleteFolder")
                root.model.deleteFolder(p.id, answer === "delete")
        }
    }
    MicRecordSheet {
        id: micSheet
        mic: root.container ? root.container.micRecording : null
    }
}
