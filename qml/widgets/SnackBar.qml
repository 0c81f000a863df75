import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// A short message at the bottom of a screen. One shown with an action stays until its action is used
// or it is closed.
Rectangle {
    id: root

    property alias text: label.text
    property string actionText
    signal actionClicked()

    function show(message: string, durationMs: int): void {
        label.text = message
        actionText = ""
        hideTimer.interval = durationMs > 0 ? durationMs : 4000
        visible = true
        hideTimer.restart()
    }
    function showAction(message: string, action: string): void {
        label.text = message
        actionText = action
        hideTimer.stop()
        visible = true
    }
    function dismiss(): void {
        hideTimer.stop()
        visible = false
    }

    objectName: "snackBar"
    visible: false
    z: 100
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 12
    height: row.implicitHeight + 24
    radius: 4
    color: Neu.colors.ink

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: root.actionText.length > 0 ? 4 : 12
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8
        Label {
            id: label
            objectName: "snackText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Neu.colors.paper
        }
        FlatButton {
            objectName: "snackAction"
            visible: root.actionText.length > 0
            Layout.topMargin: -8
            Layout.bottomMargin: -8
            flat: true
            text: root.actionText
            font.bold: true
            Material.foreground: Neu.colors.paper
            onClicked: {
                root.dismiss()
                root.actionClicked()
            }
        }
        IconButton {
            objectName: "snackClose"
            visible: root.actionText.length > 0
            Layout.topMargin: -8
            Layout.bottomMargin: -8
            iconName: "close"
            Accessible.name: "Close"
            iconColor: Neu.colors.paper
            onClicked: root.dismiss()
        }
    }
    Timer { id: hideTimer; onTriggered: root.visible = false }
}
