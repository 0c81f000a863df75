import QtQuick
import QtQuick.Controls
import Wavorly
import QtQuick.Layouts
import Wavorly.Core

// Shown over everything while the sign-in waits for the browser. Only "Cancel" closes it. When no
// browser could be opened, it shows the sign-in page's address to open by hand.
PlainDialog {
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
        AddressCopyRow {
            visible: root.address !== ""
            Layout.fillWidth: true
            address: root.address
            fieldName: "signInAddress"
            copyName: "signInCopyAddress"
            accessibleName: "Sign-in address"
        }
    }
    footer: NeuDialogButtonBox {
        FlatButton {
            objectName: "signInCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: root.cancelRequested()
        }
    }
}
