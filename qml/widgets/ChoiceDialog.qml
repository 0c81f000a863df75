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
    // The id of the button that takes the focus, with the keys' mark, when the dialog opens; none when "".
    property string focusChoice: ""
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
    onOpened: {
        for (let i = 0; i < choices.count; ++i) {
            const button = choices.itemAt(i)
            if (button && focusChoice !== "" && button.modelData.id === focusChoice) {
                button.forceActiveFocus(Qt.TabFocusReason)
                // Opened again, the popup gave the button its focus back itself, by no key.
                button.focusReason = Qt.TabFocusReason
            }
        }
    }

    Label {
        objectName: "choiceDialogText"
        width: parent.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    footer: NeuDialogButtonBox {
        Repeater {
            id: choices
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
