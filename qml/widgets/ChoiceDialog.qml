import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

// A question with a few answers: ask() opens it with a title, a text and buttons ({id, label, danger});
// answered() gives the id of the button pressed, or "" when it was closed any other way.
PlainDialog {
    id: root

    property string text
    property var buttons: []
    property bool _answered: false

    signal answered(string choice)

    function ask(title: string, text: string, buttons: var): void {
        root.title = title
        root.text = text
        root.buttons = buttons
        _answered = false
        open()
    }
    function _answer(choice: string): void {
        if (_answered)
            return
        _answered = true
        close()
        answered(choice)
    }

    objectName: "choiceDialog"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min((Overlay.overlay ? Overlay.overlay.width : 460) - 32, 460)
    onClosed: Qt.callLater(() => root._answer(""))

    Label {
        objectName: "choiceDialogText"
        width: parent.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    footer: NeuDialogButtonBox {
        Repeater {
            model: root.buttons
            delegate: FlatButton {
                required property var modelData
                objectName: "choice_" + modelData.id
                text: modelData.label
                flat: true
                Material.foreground: modelData.danger ? Neu.colors.tokens.error : root.Material.foreground
                onClicked: root._answer(modelData.id)
            }
        }
    }
}
