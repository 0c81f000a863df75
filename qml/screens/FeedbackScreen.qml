import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A message to the developer, with an optional e-mail address for a reply.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    readonly property FeedbackForm form: formHolder.form

    objectName: "feedbackScreen"

    QtObject {
        id: formHolder
        property FeedbackForm form: null
    }
    Component.onCompleted: if (container) formHolder.form = container.about.beginFeedback(root)

    function handleBack(): bool { return discard.check() }
    DiscardChangesGuard {
        id: discard
        navigator: root.navigator
        edited: root.form !== null && root.form.edited
        text: "Your feedback is not sent."
    }

    Connections {
        target: root.form
        function onSent() { discard.leave() }
        function onNotice(text, durationMs) { snack.show(text, durationMs) }
    }

    header: ScreenBar {
        title: "Send feedback"
        navigator: root.navigator
    }

    Flickable {
        anchors.fill: parent
        contentHeight: fields.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: fields
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 0
            enabled: root.form !== null && !root.form.sending

            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Found a bug or have an idea? Let us know \u2014 it goes straight to the developer."
                font: Neu.theme.text.bodyMedium.font
                color: Neu.colors.ink
            }

            Label {
                Layout.topMargin: 24
                text: "Your feedback"
                font: Neu.theme.text.labelLarge.font
                color: Neu.colors.ink
            }
            ScrollView {
                id: messageScroll
                Layout.fillWidth: true
                Layout.topMargin: 4
                // Up to six lines, then it scrolls.
                Layout.preferredHeight: Math.min(Math.max(message.implicitHeight, 3 * message.font.pixelSize * 1.5),
                                                 6 * message.font.pixelSize * 1.5 + message.topPadding + message.bottomPadding)
                FormTextArea {
                    id: message
                    objectName: "feedbackMessage"
                    placeholderText: "What works, what doesn't, what you'd like\u2026"
                    wrapMode: TextEdit.Wrap
                    font: Neu.theme.text.bodyLarge.font
                    color: Neu.colors.ink
                    // The style's paddings are for an underlined field; this one is boxed.
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 10
                    bottomPadding: 10
                    background: Rectangle {
                        color: "transparent"
                        radius: Neu.theme.input.radius
                        border.color: Neu.colors.ink
                        border.width: message.activeFocus ? Neu.theme.input.focusedBorder.width : Neu.theme.input.enabledBorder.width
                    }
                    onTextChanged: {
                        if (!root.form)
                            return
                        if (length > root.form.messageLimit)
                            remove(root.form.messageLimit, length)
                        root.form.message = text
                    }
                }
            }
            Label {
                objectName: "feedbackCounter"
                Layout.alignment: Qt.AlignRight
                text: message.length + "/" + (root.form ? root.form.messageLimit : 0)
                font: Neu.theme.text.bodySmall.font
                color: Neu.colors.ink
                opacity: 0.7
            }

            Label {
                Layout.topMargin: 16
                text: "Email (optional)"
                font: Neu.theme.text.labelLarge.font
                color: Neu.colors.ink
            }
            NeuTextField {
                objectName: "feedbackContact"
                Layout.fillWidth: true
                Layout.topMargin: 4
                placeholderText: "So we can follow up"
                inputMethodHints: Qt.ImhEmailCharactersOnly
                onTextChanged: if (root.form) root.form.contact = text
            }

            NeuButton {
                id: sendButton
                objectName: "feedbackSend"
                Layout.fillWidth: true
                Layout.topMargin: 24
                text: root.form ? root.form.buttonLabel : ""
                onClicked: root.form.submit()
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator {
                        visible: root.form !== null && root.form.sending
                        running: visible
                        implicitWidth: 18
                        implicitHeight: 18
                        padding: 0
                    }
                    Icon {
                        visible: !(root.form && root.form.sending)
                        iconName: "send"
                        size: 20
                        color: sendButton.style.foreground
                    }
                    Label {
                        text: sendButton.text
                        font: sendButton.font
                        color: sendButton.style.foreground
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    SnackBar { id: snack }
}
