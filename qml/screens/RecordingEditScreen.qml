import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Edits one recording of the library: its details, folder and tags, saved together by "Save", and its
// trim section, whose crop the server does at once. Opened with
// navigator.push("RecordingEditScreen", {recording: <Recording>}); closing it stops the preview.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    // The Recording to edit.
    property var recording: undefined

    readonly property RecordingEditModel model: holder.model
    readonly property RecordingTrimModel trim: model ? model.trim : null

    objectName: "recordingEditScreen"
    // The recording is the account's: a change of account closes the editor (ScreenStack).
    readonly property bool ofAccount: true

    QtObject {
        id: holder
        property RecordingEditModel model: null
    }
    Component.onCompleted: if (container && recording !== undefined) holder.model = container.beginRecordingEdit(recording, root)

    // Every way back (the arrow, Escape, Alt+Left, the mouse's back button) asks before unsaved edits go.
    function handleBack(): bool { return discard.check() }
    DiscardChangesGuard {
        id: discard
        navigator: root.navigator
        edited: root.model !== null && root.model.edited
        text: "Your changes to this recording are not saved."
    }

    Connections {
        target: root.model
        function onSaved() { discard.leave() }
        function onNotice(text, durationMs) { snack.show(text, durationMs) }
    }

    header: ScreenBar {
        title: "Edit Recording"
        navigator: root.navigator
        ToolButton {
            background: ToolButtonSurface {}
            objectName: "saveButton"
            text: "Save"
            enabled: root.model !== null && !root.model.busy
            onClicked: root.model.submit()
        }
    }

    component FieldLabel: Label {
        Layout.fillWidth: true
        font: Neu.theme.text.labelLarge.font
        color: Neu.colors.ink
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        KeepFocusInView { flickable: flick }

        ColumnLayout {
            id: form
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 8
            enabled: root.model !== null

            FieldLabel { text: "Title" }
            NeuTextField {
                objectName: "titleField"
                Layout.fillWidth: true
                text: root.model ? root.model.title : ""
                onTextEdited: root.model.title = text
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: root.model !== null && root.model.songDetailsOpen
                spacing: 8
                FieldLabel { text: "Artist" }
                RowLayout {
                    Layout.fillWidth: true
                    NeuTextField {
                        objectName: "artistField"
                        Layout.fillWidth: true
                        text: root.model ? root.model.artist : ""
                        onTextEdited: root.model.artist = text
                    }
                    IconButton {
                        objectName: "swapButton"
                        iconName: "swap_vert"
                        iconSize: 24
                        tip: "Swap artist and title"
                        onClicked: root.model.swapArtistTitle()
                    }
                }
                FieldLabel { text: "Album" }
                NeuTextField {
                    objectName: "albumField"
                    Layout.fillWidth: true
                    text: root.model ? root.model.album : ""
                    onTextEdited: root.model.album = text
                }
            }
            FlatButton {
                objectName: "addSongDetails"
                visible: root.model !== null && !root.model.songDetailsOpen
                flat: true
                icon.source: "qrc:/qt/qml/Wavorly/icons/music_note.svg"
                text: "Add song details"
                onClicked: root.model.openSongDetails()
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: root.model !== null && root.model.showStation
                spacing: 8
                FieldLabel { text: "Station" }
                NeuTextField {
                    objectName: "stationField"
                    Layout.fillWidth: true
                    text: root.model ? root.model.stationName : ""
                    onTextEdited: root.model.stationName = text
                }
            }

            ItemDelegate {
                objectName: "folderRow"
                background: RowBackground {}
                Layout.fillWidth: true
                // A stop of the Tab order (a delegate is none by default).
                focusPolicy: Qt.StrongFocus
                onClicked: folderPicker.showFolderPicker(root.model.folderChoice)
                contentItem: RowLayout {
                    spacing: 12
                    Icon { objectName: "folderRowIcon"; iconName: "folder"; size: 24; color: Neu.colors.ink }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: "Folder"; font: Neu.theme.text.bodyLarge.font; color: Neu.colors.ink }
                        Label {
                            objectName: "folderLabel"
                            Layout.fillWidth: true
                            text: root.model ? root.model.folderLabel : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            opacity: 0.75
                        }
                    }
                    Icon { iconName: "chevron_right"; size: 24; color: Neu.colors.ink }
                }
            }

            FieldLabel { text: "Notes" }
            FormTextArea {
                id: notes
                objectName: "notesField"
                Layout.fillWidth: true
                text: root.model ? root.model.description : ""
                wrapMode: TextEdit.Wrap
                verticalAlignment: TextEdit.AlignTop
                leftPadding: 12
                rightPadding: 12
                topPadding: 12
                bottomPadding: 12
                font: Neu.theme.text.bodyLarge.font
                color: Neu.colors.ink
                // Three lines at least, growing up to eight.
                Layout.minimumHeight: 3 * fontMetrics.lineSpacing + 24
                Layout.maximumHeight: 8 * fontMetrics.lineSpacing + 24
                Layout.preferredHeight: implicitHeight
                FontMetrics { id: fontMetrics; font: notes.font }
                background: Rectangle {
                    color: "transparent"
                    radius: Neu.theme.input.radius
                    border.color: Neu.colors.ink
                    border.width: notes.activeFocus ? Neu.theme.input.focusedBorder.width : Neu.theme.input.enabledBorder.width
                }
                onTextChanged: if (root.model && activeFocus) root.model.description = text
            }

            Label {
                Layout.topMargin: 8
                text: "Tags"
                font: Neu.theme.text.titleMedium.font
                color: Neu.colors.ink
            }
            Flow {
                Layout.fillWidth: true
                visible: root.model !== null && root.model.tags.length > 0
                spacing: 6
                Repeater {
                    model: root.model ? root.model.tags : []
                    Rectangle {
                        required property string modelData
                        objectName: "tagChip_" + modelData
                        // The remove button's focus mark stays inside the chip's outline.
                        readonly property bool holdsFocusMark: true
                        implicitWidth: chipRow.implicitWidth + 16
                        implicitHeight: 32
                        radius: Neu.theme.chip.radius
                        color: Neu.theme.chip.background
                        border.color: Neu.theme.chip.borderColor
                        border.width: Neu.theme.chip.borderWidth
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 2
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData
                                textFormat: Text.PlainText
                                font: Neu.theme.chip.text.font
                                color: Neu.theme.chip.text.color
                            }
                            IconButton {
                                objectName: "removeTag_" + modelData
                                text: "Remove " + modelData
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: 24
                                implicitHeight: 24
                                padding: 0
                                iconName: "close"
                                iconSize: 16
                                iconColor: Neu.theme.chip.text.color
                                onClicked: root.model.removeTag(modelData)
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                NeuTextField {
                    objectName: "tagField"
                    Layout.fillWidth: true
                    placeholderText: "Add a tag"
                    text: root.model ? root.model.tagInput : ""
                    onTextEdited: root.model.tagInput = text
                    onAccepted: root.model.addTag(text)
                }
                ToolButton {
                    background: ToolButtonSurface {}
                    objectName: "addTagButton"
                    text: "+"
                    font.pixelSize: 22
                    ToolTip.visible: hovered
                    ToolTip.text: "Add tag"
                    onClicked: root.model.addTag(root.model.tagInput)
                }
            }

            RecordingTrimSection {
                Layout.fillWidth: true
                Layout.topMargin: 16
                trim: root.trim
                audio: root.container ? root.container.audioPlayer : null
                onCropAsked: cropDialog.open()
            }
        }
    }

    // Saving or cropping: nothing under it can be touched.
    Rectangle {
        objectName: "busyLayer"
        anchors.fill: parent
        visible: root.model !== null && root.model.busy
        color: Qt.rgba(0, 0, 0, 80 / 255)
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    FolderPickerSheet {
        id: folderPicker
        tree: root.container ? root.container.folders.tree : undefined
        creator: root.container ? root.container.folderCreator : null
        onChosen: folderId => root.model.chooseFolder(folderId)
    }

    PlainDialog {
        id: cropDialog
        objectName: "cropDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, root.width - 32)
        modal: true
        // The keys go to the dialog while it shows, not to the control behind it.
        focus: true
        title: "Crop Recording"
        Label {
            objectName: "cropDialogText"
            width: parent.width
            text: root.trim ? root.trim.cropPrompt : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: NeuDialogButtonBox {
            FlatButton { objectName: "cropCancel"; text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            FlatButton { objectName: "cropConfirm"; text: "Crop"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: root.trim.cropToSelection()
    }

    SnackBar { id: snack }
}
