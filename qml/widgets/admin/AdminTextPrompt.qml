import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The admin console's one-field prompt: a title, a field under its label that has the focus at once, and
// "Cancel" and an action button. The action or Enter gives the field's text, untrimmed; Cancel or
// dismissing gives nothing.
PlainDialog {
    id: root

    property string fieldLabel
    property string actionText: "OK"
    signal submitted(string text)

    function ask(title: string, initial: string): void {
        root.title = title
        field.text = initial
        open()
    }

    objectName: "adminTextPrompt"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 480, 520)
    // The field has the focus as the dialog opens, not once it has faded in: letters typed straight
    // after the key that opened it are the field's, not the queue's own keys.
    focus: true

    contentItem: ColumnLayout {
        spacing: 6
        // Above the field, not inside it: a prefilled field would hide a placeholder.
        Label {
            objectName: "adminPromptLabel"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.fieldLabel
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Neu.theme.text.labelLarge.font
        }
        NeuTextField {
            id: field
            objectName: "adminPromptField"
            focus: true
            Layout.fillWidth: true
            Accessible.name: root.fieldLabel
            onAccepted: {
                const text = field.text
                root.close()
                root.submitted(text)
            }
        }
    }
    footer: NeuDialogButtonBox {
        FlatButton {
            objectName: "adminPromptCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        RaisedButton {
            objectName: "adminPromptAction"
            text: root.actionText
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: {
            const text = field.text
            root.close()
            root.submitted(text)
        }
        onRejected: root.close()
    }
}
