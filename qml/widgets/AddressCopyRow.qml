import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// An address to open by hand where no browser could: read-only, selectable, and a "Copy" button.
RowLayout {
    id: root

    property string address: ""
    property string fieldName: "addressField"
    property string copyName: "copyAddress"
    property string accessibleName: "Address"

    spacing: 8
    TextField {
        id: addressField
        objectName: root.fieldName
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        text: root.address
        // The start of the address (its host) is what the user checks.
        onTextChanged: cursorPosition = 0
        font: Neu.theme.text.bodySmall.font
        Accessible.name: root.accessibleName
    }
    FlatButton {
        id: copyButton
        objectName: root.copyName
        text: "Copy"
        flat: true
        onClicked: {
            addressField.selectAll()
            addressField.copy()
            addressField.deselect()
            text = "Copied"
        }
    }
    onAddressChanged: copyButton.text = "Copy"
}
