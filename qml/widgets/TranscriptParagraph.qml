import QtQuick
import QtQuick.Controls
import Wavorly.Core

// One paragraph of a transcript: the speaker and start time above the words. A tap seeks; a long press
// or a right click aligns the transcript's timing to it. From the keys the current paragraph is the
// list's stop of the Tab order: Enter or Space seeks, the menu key (or Shift+F10) aligns. Without
// `actionable` it does nothing.
Rectangle {
    id: root

    required property int index
    required property var modelData
    property bool active: false
    property bool actionable: false

    signal tapped()
    signal aligned()
    // The keys brought the focus here: the user reads on by hand.
    signal reachedByKeys()

    objectName: "transcriptRow" + index
    implicitHeight: column.implicitHeight + 16
    color: {
        if (!active)
            return "transparent"
        const p = Neu.theme.colorScheme.primary
        return Qt.rgba(p.r, p.g, p.b, 40 / 255)
    }

    Column {
        id: column
        x: 16
        y: 8
        width: root.width - 32
        spacing: 2
        Label {
            objectName: "transcriptLabel"
            width: parent.width
            visible: text.length > 0
            text: root.modelData.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Neu.theme.text.labelSmall.font
            opacity: 0.75
        }
        Label {
            objectName: "transcriptText"
            width: parent.width
            text: root.modelData.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Neu.theme.text.bodyLarge.font.family
            font.pixelSize: 16
            font.weight: root.active ? 600 : 400
            lineHeight: 1.45
        }
    }

    AbstractButton {
        id: button
        anchors.fill: parent
        enabled: root.actionable
        focusPolicy: root.ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        background: null
        Accessible.name: root.modelData.text
        onClicked: root.tapped()
        onPressAndHold: root.aligned()
        onVisualFocusChanged: if (visualFocus) root.reachedByKeys()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                root.aligned()
                event.accepted = true
            }
        }
    }
    TapHandler {
        enabled: root.actionable
        acceptedButtons: Qt.RightButton
        onTapped: root.aligned()
    }
}
