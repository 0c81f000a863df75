import QtQuick
import QtQuick.Controls
import Wavorly

// Asks for a folder's name (also a tag's): ask() opens it, finished() gives the trimmed text, or
// undefined for Cancel, any other way of closing it and a name that is only spaces.
PlainDialog {
    id: root

    property alias text: field.text
    property bool _answered: false

    signal finished(var name)

    function ask(title: string, initial: string): void {
        root.title = title
        field.text = initial
        _answered = false
        open()
    }
    function _answer(name): void {
        if (_answered)
            return
        _answered = true
        finished(name)
    }

    objectName: "folderNamePrompt"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min((Overlay.overlay ? Overlay.overlay.width : 420) - 32, 420)
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onAccepted: {
        const name = field.text.trim()
        _answer(name.length > 0 ? name : undefined)
    }
    onRejected: _answer(undefined)
    // After accepted or rejected, whichever order the dialog sends them in.
    onClosed: Qt.callLater(() => root._answer(undefined))

    Column {
        width: parent.width
        spacing: 6
        Label {
            text: "Name"
            font.pixelSize: 12
            opacity: 0.8
        }
        NeuTextField {
            id: field
            objectName: "folderNameField"
            width: parent.width
            // The one field takes the keys whenever the dialog has them.
            focus: true
            maximumLength: 100
            onAccepted: root.accept()
        }
    }
    footer: NeuDialogButtonBox {
        FlatButton {
            objectName: "folderNameCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        FlatButton {
            objectName: "folderNameOk"
            text: "OK"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
