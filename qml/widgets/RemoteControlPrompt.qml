import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Asks whether a request from elsewhere may control playback on this device. Open it when the command
// inbox raises a prompt; the answer goes to the inbox: "Allow" allows, "Don't allow" refuses, and
// closing the dialog any other way gives no answer.
PlainDialog {
    id: root

    required property var inbox
    // The request as it read when the dialog opened, kept while the dialog closes.
    property string requestText: ""
    property bool answered: false

    function answer(allowed: bool): void {
        answered = true
        inbox.answerPrompt(allowed)
        close()
    }

    objectName: "remoteControlPrompt"
    title: "Allow remote control?"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(440, Overlay.overlay ? Overlay.overlay.width - 32 : 440)

    onAboutToShow: {
        answered = false
        requestText = inbox ? inbox.promptText : ""
    }
    onClosed: {
        if (!answered && inbox)
            inbox.answerPrompt(null)
    }

    Label {
        objectName: "remoteControlPromptText"
        width: root.availableWidth
        text: root.requestText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    footer: NeuDialogButtonBox {
        NeuButton {
            objectName: "remoteControlRefuse"
            variant: "text"
            text: "Don't allow"
            onClicked: root.answer(false)
        }
        NeuButton {
            objectName: "remoteControlAllow"
            variant: "filled"
            text: "Allow"
            onClicked: root.answer(true)
        }
    }
}
