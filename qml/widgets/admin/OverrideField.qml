import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One field of the override editor: its label, the text (one line, or a few lines that grow), the
// upstream value as the hint, a clear icon while it holds text, and an optional line under it. The text
// is the model's under `key`: taken when the model fills the form, handed back as the user types.
ColumnLayout {
    id: root

    property StationEditorModel editor: null
    property string key
    property string label
    property string hint
    property bool multiLine: false
    property int minLines: 2
    property int maxLines: 4
    property int inputHints: Qt.ImhNone
    property string helper
    property bool syncing: false

    readonly property Item input: multiLine ? area : line
    readonly property string shownText: multiLine ? area.text : line.text

    spacing: 2

    function sync(): void {
        const value = root.editor ? (root.editor.texts[root.key] || "") : ""
        root.syncing = true
        if (line.text !== value)
            line.text = value
        if (area.text !== value)
            area.text = value
        root.syncing = false
    }
    Component.onCompleted: sync()
    Connections {
        target: root.editor
        function onFilled() { root.sync() }
    }

    Label {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        font: Neu.theme.text.labelLarge.font
        color: Neu.colors.ink
    }
    Item {
        Layout.fillWidth: true
        implicitHeight: root.multiLine ? area.implicitHeight : line.implicitHeight

        NeuTextField {
            id: line
            objectName: "overrideField_" + root.key
            anchors.left: parent.left
            anchors.right: parent.right
            visible: !root.multiLine
            implicitHeight: 42
            topPadding: 8
            bottomPadding: 8
            verticalAlignment: TextInput.AlignVCenter
            rightPadding: clear.visible ? 42 : 12
            placeholderText: root.hint
            inputMethodHints: root.inputHints
            selectByMouse: true
            onTextEdited: root.editor.setText(root.key, text)
        }
        FormTextArea {
            id: area
            objectName: root.multiLine ? "overrideField_" + root.key : "overrideArea_" + root.key
            anchors.left: parent.left
            anchors.right: parent.right
            visible: root.multiLine
            placeholderText: root.hint
            placeholderTextColor: Qt.rgba(Neu.colors.ink.r, Neu.colors.ink.g, Neu.colors.ink.b, 140 / 255)
            wrapMode: TextEdit.Wrap
            verticalAlignment: TextEdit.AlignTop
            selectByMouse: true
            leftPadding: 12
            rightPadding: clear.visible ? 42 : 12
            topPadding: 10
            bottomPadding: 10
            font: Neu.theme.text.bodyLarge.font
            color: Neu.colors.ink
            implicitHeight: Math.min(Math.max(contentHeight, root.minLines * metrics.lineSpacing),
                                     root.maxLines * metrics.lineSpacing) + topPadding + bottomPadding
            FontMetrics { id: metrics; font: area.font }
            background: Rectangle {
                color: "transparent"
                radius: Neu.theme.input.radius
                border.color: Neu.colors.ink
                border.width: area.activeFocus ? Neu.theme.input.focusedBorder.width : Neu.theme.input.enabledBorder.width
            }
            // Only the user's typing goes back, not the model's own fills.
            onTextChanged: if (!root.syncing && root.editor) root.editor.setText(root.key, text)
        }
        IconButton {
            id: clear
            objectName: "clearField_" + root.key
            // Small and inset, so the keys' mark around it stays inside the field's outline.
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.top: parent.top
            anchors.topMargin: root.multiLine ? 6 : (line.height - height) / 2
            implicitWidth: 30
            implicitHeight: 30
            padding: 0
            visible: root.shownText.length > 0
            // Tab reaches it; the field takes the focus back when it goes.
            focusPolicy: Qt.TabFocus
            iconName: "close"
            iconSize: 16
            tip: "Clear"
            onClicked: {
                root.editor.clearText(root.key)
                root.input.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
    }
    Label {
        Layout.fillWidth: true
        visible: root.helper.length > 0
        text: root.helper
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Neu.theme.text.bodySmall.font
        color: Neu.colors.ink
        opacity: 0.75
    }
}
