import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A page that needs a browser when none could be opened: its address, to open or copy by hand. Give it
// `parent: Overlay.overlay` where it is used.
PlainDialog {
    id: root

    property string address: ""

    function show(url: string): void {
        address = url
        open()
    }

    objectName: "browserAddressDialog"
    modal: true
    // The user of the dialog gives it its parent (the window's overlay).
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 48)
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
        FlatButton {
            objectName: "browserAddressClose"
            text: "Close"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
