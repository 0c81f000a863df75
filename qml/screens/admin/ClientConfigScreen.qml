import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The client configuration document that the server hands every client, edited field by field on the
// Form tab or as a whole on the Raw JSON tab, and saved as a whole.
AdminPage {
    id: root

    readonly property ClientConfigModel model: bodyItem ? bodyItem.model : null

    objectName: "clientConfigScreen"
    unsaved: model !== null && model.dirty
    title: "Client config"
    section: "config"

    IconButton {
        objectName: "configReload"
        iconName: "refresh"
        iconSize: 24
        enabled: root.model !== null && root.model.canReload
        tip: "Reload from server"
        Accessible.name: "Reload from server"
        onClicked: root.model.reload()
    }
    SpinnerButton {
        objectName: "configSave"
        implicitHeight: 40
        highlighted: true
        iconName: "save"
        spinnerSize: 16
        busy: root.model !== null && root.model.saving
        text: root.model ? root.model.saveLabel : "Saved"
        enabled: root.model !== null && root.model.canSave
        onClicked: root.model.save()
    }

    body: Component {
        Item {
            id: body
            objectName: "clientConfigBody"
            readonly property ClientConfigModel model: holder.model

            QtObject {
                id: holder
                property ClientConfigModel model: null
            }
            Component.onCompleted: holder.model = root.container.beginClientConfig(body)

            Connections {
                target: body.model
                function onNotice(text, durationMs) { snack.show(text, durationMs) }
                function onReloadConfirmationRequested() {
                    const q = body.model.reloadQuestion
                    reloadDialog.ask(q.title, q.text, q.buttons)
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Rectangle {
                    objectName: "configTabStrip"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    visible: body.model !== null && body.model.hasDocument
                    color: Neu.colors.tabStrip
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: Neu.colors.tokens.borderWidth
                        color: Neu.colors.ink
                    }
                    NeuTabBar {
                        objectName: "configTabs"
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 8
                        width: Math.min(parent.width - 16, 2 * 160)
                        currentIndex: body.model ? body.model.tab : 0
                        onCurrentIndexChanged: if (body.model) body.model.selectTab(currentIndex)
                        NeuTabButton { objectName: "configTab_form"; text: "Form" }
                        NeuTabButton { objectName: "configTab_raw"; text: "Raw JSON" }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: body.model !== null && body.model.loading
                        running: visible
                    }
                    ColumnLayout {
                        objectName: "configLoadError"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 560)
                        visible: body.model !== null && !body.model.loading && body.model.errorText !== ""
                        spacing: 12
                        Label {
                            objectName: "configLoadErrorText"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: body.model ? body.model.errorText : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        NeuButton {
                            objectName: "configRetry"
                            Layout.alignment: Qt.AlignHCenter
                            variant: "outlined"
                            text: "Retry"
                            onClicked: body.model.load()
                        }
                    }

                    StackLayout {
                        anchors.fill: parent
                        visible: body.model !== null && !body.model.loading && body.model.errorText === ""
                                 && body.model.hasDocument
                        currentIndex: body.model ? body.model.tab : 0

                        Flickable {
                            id: form
                            objectName: "configForm"
                            contentHeight: formColumn.implicitHeight + 32
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar {}
                            KeepFocusInView { flickable: form }

                            ColumnLayout {
                                id: formColumn
                                x: Math.max(16, (form.width - width) / 2)
                                y: 16
                                width: Math.min(form.width - 32, 760)
                                spacing: 16

                                Label {
                                    objectName: "configMetaLine"
                                    Layout.fillWidth: true
                                    text: body.model ? body.model.metaLine : ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: Neu.theme.text.bodySmall.font
                                    opacity: 0.8
                                }
                                Repeater {
                                    model: body.model ? body.model.sections : []
                                    delegate: ConfigSection {
                                        required property var modelData
                                        Layout.fillWidth: true
                                        // Room for the box's shadow.
                                        Layout.rightMargin: Neu.colors.tokens.shadowOffset
                                        title: modelData.title
                                        rows: modelData.rows
                                    }
                                }
                                Label {
                                    objectName: "configOverridesLine"
                                    Layout.fillWidth: true
                                    text: body.model ? body.model.overridesLine : ""
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: Neu.theme.text.bodySmall.font
                                    opacity: 0.8
                                }
                            }
                        }

                        ColumnLayout {
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                Layout.leftMargin: 16
                                Layout.rightMargin: 16
                                Layout.topMargin: 10
                                text: "Whole document, overrides included. Applied when you switch tabs or save."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Neu.theme.text.bodySmall.font
                                opacity: 0.8
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.margins: 16
                                Layout.topMargin: 0
                                color: "transparent"
                                radius: Neu.theme.input.radius
                                border.color: Neu.colors.ink
                                border.width: Neu.theme.input.enabledBorder.width
                                BusyIndicator {
                                    objectName: "configRawBuilding"
                                    anchors.centerIn: parent
                                    z: 1
                                    visible: (body.model !== null && body.model.rawBuilding) || rawFill.filling
                                    running: visible
                                }
                                // A large document's text goes in a slice per frame, the window kept live.
                                TextFill {
                                    id: rawFill
                                    target: rawArea
                                    text: body.model ? body.model.rawText : ""
                                }
                                ScrollView {
                                    anchors.fill: parent
                                    anchors.margins: parent.border.width
                                    clip: true
                                    visible: body.model === null || !body.model.rawBuilding
                                    FormTextArea {
                                        id: rawArea
                                        objectName: "configRaw"
                                        readOnly: (body.model !== null && body.model.rawBuilding) || rawFill.filling
                                        font.family: "monospace"
                                        font.pixelSize: 13
                                        wrapMode: TextEdit.NoWrap
                                        selectByMouse: true
                                        padding: 10
                                        color: Material.foreground
                                        background: null
                                        // No edit signal on a text area; the editor ignores the refills coming back.
                                        onTextChanged: if (body.model && !rawFill.filling) body.model.editRaw(text)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            SnackBar { id: snack }
            ChoiceDialog {
                id: reloadDialog
                objectName: "configReloadDialog"
                onAnswered: choice => body.model.answerReload(choice)
            }
        }
    }
}
