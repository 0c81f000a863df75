import QtQuick
import QtQuick.Controls
import Wavorly

// Asks before signing out: "Logout" answers true, "Cancel" or closing it answers false.
PlainDialog {
    id: root

    signal answered(bool logout)

    objectName: "logoutDialog"
    title: "Logout"
    modal: true
    anchors.centerIn: Overlay.overlay

    Label {
        text: "Are you sure you want to log out?"
        wrapMode: Text.Wrap
    }
    footer: NeuDialogButtonBox {
        FlatButton {
            objectName: "logoutCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        FlatButton {
            objectName: "logoutConfirm"
            text: "Logout"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: answered(true)
    onRejected: answered(false)
}
