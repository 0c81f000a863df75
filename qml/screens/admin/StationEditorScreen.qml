import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One catalogue station as the server inspects it (upstream, served, health, a user's copy, merged
// duplicates), listening to it as served, the two side by side, and its admin override: saved as a
// whole, or cleared. Pushed as a page with the station's uuid; it belongs to no section.
AdminPage {
    id: root

    property string uuid

    objectName: "stationEditorScreen"
    title: "Edit station"
    section: ""
    unsaved: bodyItem !== null && bodyItem.model !== null && bodyItem.model.dirty

    IconButton {
        objectName: "stationEditorReload"
        iconName: "refresh"
        iconSize: 24
        tip: "Reload"
        Accessible.name: "Reload"
        onClicked: if (root.bodyItem) root.bodyItem.model.reload()
    }

    body: Component {
        Item {
            id: body
            objectName: "stationEditorBody"
            readonly property StationEditorModel model: holder.model

            QtObject {
                id: holder
                property StationEditorModel model: null
            }
            Component.onCompleted: holder.model = root.container.beginStationEditor(root.uuid, body)

            Connections {
                target: body.model
                function onNotice(text, durationMs) { snack.show(text, durationMs) }
                function onConfirmRequested(title, text, actionText) {
                    question.title = title
                    question.text = text
                    question.actionText = actionText
                    question.open()
                }
            }

            BusyIndicator {
                anchors.centerIn: parent
                visible: body.model !== null && body.model.status === "loading"
                running: visible
            }
            Label {
                objectName: "stationEditorError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                horizontalAlignment: Text.AlignHCenter
                visible: body.model !== null && body.model.status === "error"
                text: body.model ? body.model.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Flickable {
                id: page
                objectName: "stationEditorForm"
                anchors.fill: parent
                visible: body.model !== null && body.model.status === "ready"
                contentHeight: form.implicitHeight + 48
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // Tab through the form: the focused field scrolls into view.
                KeepFocusInView { flickable: page }

                ColumnLayout {
                    id: form
                    x: Math.max(16, (page.width - width) / 2)
                    y: 16
                    width: Math.min(page.width - 32, 860)
                    spacing: 10

                    Label {
                        objectName: "stationEditorTitle"
                        Layout.fillWidth: true
                        text: body.model ? body.model.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Neu.theme.text.titleLarge.font
                        color: Neu.colors.ink
                    }
                    Flow {
                        objectName: "stationEditorChips"
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: body.model ? body.model.chips : []
                            delegate: RoleChip {
                                required property var modelData
                                objectName: "stateChip"
                                text: modelData.label
                                role: modelData.role
                            }
                        }
                    }
                    Label {
                        objectName: "stationHealthLine"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: body.model ? body.model.healthLine : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Neu.theme.text.bodySmall.font
                        color: Neu.colors.ink
                    }
                    Label {
                        objectName: "stationDuplicatesLine"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: body.model ? body.model.duplicatesLine : ""
                        textFormat: Text.PlainText
                        font: Neu.theme.text.bodySmall.font
                        color: Neu.colors.ink
                    }
                    TextEdit {
                        objectName: "stationEditorUuid"
                        Layout.fillWidth: true
                        text: root.uuid
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font.family: "monospace"
                        font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                        color: Neu.colors.ink
                        selectionColor: Neu.colors.tokens.accent
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        NeuButton {
                            objectName: "stationListen"
                            variant: "outlined"
                            iconName: body.model && body.model.listening ? "stop" : "play_arrow"
                            text: body.model ? body.model.listenLabel : ""
                            onClicked: body.model.listen()
                        }
                        NeuButton {
                            objectName: "toggleCompare"
                            variant: "text"
                            iconName: body.model && body.model.compareShown ? "expand_less" : "compare"
                            text: body.model ? body.model.compareLabel : ""
                            onClicked: body.model.toggleCompare()
                        }
                    }
                    StationCompareTable {
                        Layout.fillWidth: true
                        visible: body.model !== null && body.model.compareShown
                        rows: body.model ? body.model.compareRows : []
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        height: 1
                        color: Neu.theme.colorScheme.outline
                        opacity: 0.6
                    }
                    Label {
                        text: "Override"
                        font: Neu.theme.text.titleMedium.font
                        color: Neu.colors.ink
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Empty field = no override (upstream value shown as hint). Saving replaces the whole override."
                        wrapMode: Text.Wrap
                        font: Neu.theme.text.bodySmall.font
                        color: Neu.colors.ink
                        opacity: 0.8
                    }
                    Repeater {
                        model: body.model ? body.model.fields : []
                        delegate: OverrideField {
                            required property var modelData
                            Layout.fillWidth: true
                            editor: body.model
                            key: modelData.key
                            label: modelData.label
                            multiLine: modelData.multiLine
                            minLines: 2
                            maxLines: 4
                            inputHints: modelData.key.indexOf("url") >= 0 || modelData.key === "homepage" || modelData.key === "favicon"
                                        ? Qt.ImhUrlCharactersOnly : Qt.ImhNone
                            hint: body.model ? (body.model.hints[modelData.key] || "") : ""
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        OverrideField {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            editor: body.model
                            key: "geo_lat"
                            label: "Latitude"
                            inputHints: Qt.ImhFormattedNumbersOnly
                            hint: body.model ? (body.model.hints["geo_lat"] || "") : ""
                        }
                        OverrideField {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            editor: body.model
                            key: "geo_long"
                            label: "Longitude"
                            inputHints: Qt.ImhFormattedNumbersOnly
                            hint: body.model ? (body.model.hints["geo_long"] || "") : ""
                        }
                    }

                    Label {
                        Layout.topMargin: 4
                        text: "Tags"
                        font: Neu.theme.text.labelLarge.font
                        color: Neu.colors.ink
                    }
                    Flow {
                        objectName: "overrideTags"
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: body.model ? body.model.tagChips : []
                            delegate: OverrideTagChip {
                                required property var modelData
                                tag: modelData.tag
                                kind: modelData.kind
                                selected: modelData.selected
                                onClicked: if (kind === "effective") body.model.setTagSelected(tag, !selected)
                                onDeleteRequested: body.model.deleteTag(tag, kind)
                            }
                        }
                    }
                    NeuTextField {
                        id: tagEntry
                        objectName: "tagEntry"
                        Layout.fillWidth: true
                        implicitHeight: 42
                        topPadding: 8
                        bottomPadding: 8
                        verticalAlignment: TextInput.AlignVCenter
                        leftPadding: 34
                        placeholderText: "Add tag (Enter)"
                        onAccepted: if (body.model.addTag(text)) text = ""
                        Label {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: "+"
                            font.pixelSize: 18
                            color: Neu.colors.ink
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                text: "Hidden"
                                font: Neu.theme.text.bodyLarge.font
                                color: Neu.colors.ink
                            }
                            Label {
                                Layout.fillWidth: true
                                text: "Unlisted everywhere; the row stays"
                                wrapMode: Text.Wrap
                                font: Neu.theme.text.bodySmall.font
                                color: Neu.colors.ink
                                opacity: 0.8
                            }
                        }
                        NeuSwitch {
                            objectName: "hiddenSwitch"
                            checked: body.model !== null && body.model.hidden
                            Accessible.name: "Hidden"
                            onToggled: body.model.hidden = checked
                        }
                    }
                    OverrideField {
                        Layout.fillWidth: true
                        editor: body.model
                        key: "merged_into"
                        label: "Merged into (canonical station uuid)"
                        helper: "Points this station at another; browse and play resolve to the canonical"
                    }
                    OverrideField {
                        Layout.fillWidth: true
                        editor: body.model
                        key: "notes"
                        label: "Notes (admin only)"
                        multiLine: true
                        minLines: 1
                        maxLines: 3
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 8
                        SpinnerButton {
                            objectName: "saveOverride"
                            highlighted: true
                            text: "Save override"
                            iconName: "save"
                            busy: body.model !== null && body.model.busy
                            enabled: body.model !== null && body.model.canSave
                            onClicked: body.model.save()
                        }
                        NeuButton {
                            objectName: "clearOverride"
                            variant: "outlined"
                            visible: body.model !== null && body.model.hasOverride
                            enabled: body.model !== null && body.model.canClear
                            iconName: "undo"
                            text: "Clear override"
                            onClicked: body.model.clear()
                        }
                        // The stamp takes the rest of the row and wraps, so the row fits a narrow window.
                        Label {
                            objectName: "overrideUpdated"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignRight
                            wrapMode: Text.Wrap
                            visible: text !== ""
                            text: body.model ? body.model.updatedText : ""
                            textFormat: Text.PlainText
                            font: Neu.theme.text.bodySmall.font
                            color: Neu.colors.ink
                            opacity: 0.8
                        }
                    }
                }
            }

            SnackBar { id: snack }
            PlainDialog {
                id: question
                property string text
                property string actionText
                objectName: "clearOverrideDialog"
                modal: true
                anchors.centerIn: Overlay.overlay
                width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 480, 520)
                contentItem: Label {
                    text: question.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                footer: NeuDialogButtonBox {
                    FlatButton {
                        objectName: "clearOverrideCancel"
                        text: "Cancel"
                        flat: true
                        DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                    }
                    NeuButton {
                        objectName: "clearOverrideConfirm"
                        text: question.actionText
                        DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    }
                }
                onAccepted: body.model.confirmClear()
            }
        }
    }
}
