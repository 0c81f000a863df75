import QtQuick
import QtQuick.Controls
import Wavorly
import QtQuick.Layouts
import Wavorly.Core

// Shown over everything while the sign-in waits for the browser. Only "Cancel" closes it. When no
// browser could be opened, it shows the sign-in page's address to open by hand.
Dialog {
    id: root

    // The address to open by hand; empty while the browser shows the page.
    property string address: ""

    signal cancelRequested()

    objectName: "signInWaitingDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 48)

    contentItem: ColumnLayout {
        spacing: 16
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: root.visible
        }
        Label {
            objectName: "signInWaitingText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Waiting for authentication..."
            font: Neu.theme.text.titleMedium.font
        }
        Label {
            objectName: "signInWaitingHint"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.address === "" ? "Complete sign-in in your browser, then return here."
                                      : "No web browser could be opened. Open this address in a browser to sign in, then return here."
            font: Neu.theme.text.bodySmall.font
            opacity: 0.8
        }
        RowLayout {
            visible: root.address !== ""
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: addressField
                objectName: "signInAddress"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: root.address
                // The start of the address (its host) is what the user checks.
                onTextChanged: cursorPosition = 0
                font: Neu.theme.text.bodySmall.font
                Accessible.name: "Sign-in address"
            }
            Button {
                objectName: "signInCopyAddress"
                text: "Copy"
                flat: true
                onClicked: {
                    addressField.selectAll()
                    addressField.copy()
                    addressField.deselect()
                    text = "Copied"
                }
            }
        }
    }
    footer: NeuDialogButtonBox {
        Button {
            objectName: "signInCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: root.cancelRequested()
        }
    }
}
