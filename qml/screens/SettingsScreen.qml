import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The theme mode, the account pages and the account deletion, and remote control of this device.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    readonly property SettingsModel model: modelHolder.model

    objectName: "settingsScreen"

    QtObject {
        id: modelHolder
        property SettingsModel model: null
    }
    Component.onCompleted: if (container) modelHolder.model = container.beginSettings(root)

    Connections {
        target: root.model
        function onAccountDeleted() {
            const nav = root.navigator
            if (nav)
                while (nav.depth > 1)
                    nav.pop()
        }
        function onNotice(text, durationMs) { snack.show(text, durationMs) }
        function onBrowserMissing(url) { browserAddress.show(url) }
    }
    BrowserAddressDialog {
        id: browserAddress
        parent: Overlay.overlay
    }

    // What plays stays in reach here too.
    footer: Loader {
        objectName: "screenPlayerBar"
        sourceComponent: root.navigator ? root.navigator.playerBar : null
    }
    header: ScreenBar {
        title: "Settings"
        navigator: root.navigator
    }

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: 24
        Layout.bottomMargin: 8
        font: Neu.theme.text.titleMedium.font
        color: Neu.colors.ink
    }

    Flickable {
        anchors.fill: parent
        contentHeight: sections.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            x: 24
            y: 0
            width: Math.min(parent.width - 48, 640)
            spacing: 0

            SectionTitle { text: "Appearance" }
            Row {
                id: themeChoice
                objectName: "themeChoice"
                readonly property var segmented: Neu.theme.segmentedButton
                Repeater {
                    model: [
                        { mode: "system", label: "System", icon: "brightness_medium" },
                        { mode: "light", label: "Light", icon: "light_mode" },
                        { mode: "dark", label: "Dark", icon: "dark_mode" }
                    ]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        required property int index
                        readonly property bool selected: root.model !== null && root.model.themeMode === modelData.mode
                        objectName: "themeSegment_" + modelData.mode
                        implicitWidth: segmentRow.implicitWidth + 32
                        implicitHeight: 44
                        checkable: false
                        onClicked: root.model.chooseThemeMode(modelData.mode)
                        background: Rectangle {
                            color: segment.selected ? themeChoice.segmented.selectedBackground : themeChoice.segmented.background
                            border.color: themeChoice.segmented.side.color
                            border.width: themeChoice.segmented.side.width
                            radius: segment.index === 1 ? 0 : themeChoice.segmented.radius
                        }
                        contentItem: Item {
                            Row {
                                id: segmentRow
                                anchors.centerIn: parent
                                spacing: 6
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    iconName: segment.modelData.icon
                                    size: 18
                                    color: segment.selected ? themeChoice.segmented.selectedForeground : themeChoice.segmented.foreground
                                }
                                Label {
                                    text: segment.modelData.label
                                    font.family: Neu.theme.text.labelLarge.font.family
                                    font.pixelSize: 14
                                    font.weight: themeChoice.segmented.textWeight
                                    color: segment.selected ? themeChoice.segmented.selectedForeground : themeChoice.segmented.foreground
                                }
                            }
                        }
                    }
                }
            }

            SignInPrompt {
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: root.model !== null && !root.model.signedIn
                navigator: root.navigator
                labelName: "signedOutNote"
                alignment: Text.AlignLeft
                text: "Log in to manage your account."
            }

            ColumnLayout {
                objectName: "accountSections"
                Layout.fillWidth: true
                visible: root.model !== null && root.model.signedIn
                spacing: 0

                SectionTitle { text: "Account" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    NeuButton {
                        objectName: "changePassword"
                        variant: "outlined"
                        text: "Change Password"
                        onClicked: root.model.openChangePassword()
                    }
                    NeuButton {
                        objectName: "securitySettings"
                        variant: "outlined"
                        text: "Security Settings"
                        onClicked: root.model.openSecuritySettings()
                    }
                }

                SectionTitle { text: "Danger zone" }
                NeuButton {
                    id: deleteButton
                    objectName: "deleteAccount"
                    variant: "outlined"
                    text: "Delete Account"
                    onClicked: confirmDelete.open()
                    contentItem: Text {
                        text: deleteButton.text
                        font: deleteButton.font
                        color: Neu.colors.tokens.error
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: deleteButton.style.background
                        border.color: Neu.colors.tokens.error
                        border.width: deleteButton.style.borderWidth
                        radius: deleteButton.style.radius
                    }
                }
            }

            ColumnLayout {
                objectName: "remoteControlSection"
                Layout.fillWidth: true
                visible: root.model !== null && root.model.showRemoteControl
                spacing: 0

                SectionTitle { text: "Remote control" }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Let my assistant control playback"
                            font: Neu.theme.text.bodyLarge.font
                            color: Neu.colors.ink
                        }
                        Label {
                            objectName: "remoteControlSubtitle"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: root.model ? root.model.remoteControlSubtitle : ""
                            font: Neu.theme.text.bodyMedium.font
                            color: Neu.colors.ink
                            opacity: 0.75
                        }
                    }
                    NeuSwitch {
                        objectName: "remoteControlSwitch"
                        checked: root.model !== null && root.model.remoteControlAllowed
                        onToggled: root.model.setRemoteControl(checked)
                    }
                }
                ItemDelegate {
                    id: nameRow
                    objectName: "deviceNameRow"
                    background: RowBackground {}
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    leftPadding: 0
                    rightPadding: 0
                    enabled: root.model !== null && root.model.canRename
                    // A stop of the Tab order, as its pencil promises.
                    focusPolicy: Qt.StrongFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: renameDialog.openWith(root.model.deviceName)
                    contentItem: RowLayout {
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: "This device's name"
                                font: Neu.theme.text.bodyLarge.font
                                color: Neu.colors.ink
                            }
                            Label {
                                objectName: "deviceNameSubtitle"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: root.model ? root.model.deviceNameSubtitle : ""
                                font: Neu.theme.text.bodyMedium.font
                                color: Neu.colors.ink
                                opacity: 0.75
                            }
                        }
                        Icon {
                            iconName: "edit"
                            size: 20
                            color: Neu.colors.ink
                            opacity: nameRow.enabled ? 1 : 0.4
                        }
                    }
                }
                Label {
                    objectName: "pollingNote"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: root.model !== null && root.model.showPollingNote
                    wrapMode: Text.Wrap
                    text: "Requests are received while the app is open or playing."
                    font: Neu.theme.text.bodySmall.font
                    color: Neu.colors.ink
                    opacity: 0.75
                }
            }
        }
    }

    // "Delete account?": tapping outside closes it without an answer.
    PlainDialog {
        id: confirmDelete
        objectName: "confirmDeleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 440)
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        title: "Delete account?"
        // Sized from the text alone: left to the content item, the height and the wrapped text's width
        // depend on each other.
        contentHeight: deleteText.implicitHeight
        Label {
            id: deleteText
            width: confirmDelete.availableWidth
            wrapMode: Text.Wrap
            text: "This permanently deletes your account: saved stations, podcast subscriptions, recordings (including the audio files), and your sign-in identity. This cannot be undone."
        }
        footer: NeuDialogButtonBox {
            FlatButton {
                objectName: "cancelDelete"
                flat: true
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            FlatButton {
                objectName: "confirmDelete"
                flat: true
                text: "Delete forever"
                Material.foreground: Neu.colors.tokens.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.model.deleteAccount()
    }

    // While the deletion runs; it cannot be dismissed.
    Popup {
        id: deletingDialog
        objectName: "deletingDialog"
        background: PopupSurface { popup: deletingDialog }
        Overlay.modal: Veil {}
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.model !== null && root.model.deleting
        BusyIndicator { running: true }
    }

    PlainDialog {
        id: renameDialog
        objectName: "renameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 400)
        modal: true
        title: "Device name"

        function openWith(name: string): void {
            nameField.text = name
            open()
            nameField.forceActiveFocus()
        }

        ColumnLayout {
            width: parent.width
            NeuTextField {
                id: nameField
                objectName: "deviceNameField"
                Layout.fillWidth: true
                placeholderText: "e.g. Bill's phone, Kitchen"
                maximumLength: root.model ? root.model.deviceNameLimit : 60
                onAccepted: renameDialog.accept()
            }
            Label {
                objectName: "deviceNameCounter"
                Layout.alignment: Qt.AlignRight
                text: nameField.length + "/" + nameField.maximumLength
                font: Neu.theme.text.bodySmall.font
                opacity: 0.7
            }
        }
        footer: NeuDialogButtonBox {
            FlatButton {
                objectName: "cancelRename"
                flat: true
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            NeuButton {
                objectName: "saveRename"
                text: "Save"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: root.model.rename(nameField.text)
    }

    SnackBar { id: snack }
}
