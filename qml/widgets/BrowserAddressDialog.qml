import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A page that needs a browser when none could be opened: its address, to open or copy by hand.
Dialog {
    id: root

    property string address: ""

    function show(url: string): void {
        address = url
        open()
    }

    objectName: "browserAddressDialog"
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 48)
    title: "No web browser"

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "browserAddressHint"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "No web browser could be opened. Open this address in a browser."
        }
        AddressCopyRow {
            Layout.fillWidth: true
            address: root.address
            fieldName: "browserAddress"
            copyName: "browserCopyAddress"
        }
    }
    footer: NeuDialogButtonBox {
        Button {
            objectName: "browserAddressClose"
            text: "Close"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
