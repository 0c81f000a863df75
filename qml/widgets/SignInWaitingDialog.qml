import QtQuick
import QtQuick.Controls
import Wavorly
import QtQuick.Layouts
import Wavorly.Core

// Shown over everything while the sign-in waits for the browser. "Cancel" closes it, and Escape does
// the same; a click outside leaves it open. It always offers the sign-in page's address to open by hand:
// a browser that was started may still show nothing (it can exit at once).
PlainDialog {
    id: root

    // The address to open by hand while the sign-in waits.
    property string address: ""
    // No browser could be opened: the address is the only way on.
    property bool browserUnavailable: false

    signal cancelRequested()

    objectName: "signInWaitingDialog"
    modal: true
    // Closing is the sign-in's to decide (the Loader that holds the dialog follows it), so the popup
    // never closes itself: Escape asks as Cancel does.
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 48)

    // The focus starts on Cancel, with the keyboard's mark when the keys opened the dialog; the
    // window's PopupFocusReturn gives it back when the dialog goes.
    property bool openedByKeys: false
    focus: true
    onAboutToShow: {
        const at = parent ? parent.Window.activeFocusItem : null
        openedByKeys = at !== null && at.visualFocus === true
    }
    onOpened: cancel.forceActiveFocus(openedByKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)

    // The dialog's own, it is the only Escape while the dialog shows: a modal popup blocks the
    // screens' shortcuts (back) and the key never reaches the controls underneath.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: root.visible
        onActivated: root.cancelRequested()
    }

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
            text: root.browserUnavailable ? "No web browser could be opened. Open this address in a browser to sign in, then return here."
                                          : "Complete sign-in in your browser, then return here."
            font: Neu.theme.text.bodySmall.font
            opacity: 0.8
        }
        Label {
            objectName: "signInAddressNote"
            visible: root.address !== "" && !root.browserUnavailable
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "No browser page? Open this address in a browser:"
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
            id: cancel
            objectName: "signInCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: root.cancelRequested()
        }
    }
}
