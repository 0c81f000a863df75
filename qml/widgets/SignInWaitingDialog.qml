import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// Shown over everything while the sign-in waits for the browser. Only "Cancel" closes it.
Dialog {
    id: root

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
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Complete sign-in in your browser, then return here."
            font: Neu.theme.text.bodySmall.font
            opacity: 0.8
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "signInCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: root.cancelRequested()
        }
    }
}
