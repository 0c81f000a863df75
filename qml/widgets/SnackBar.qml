import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A short message at the bottom of a screen.
Rectangle {
    id: root

    property alias text: label.text

    function show(message: string, durationMs: int): void {
        label.text = message
        hideTimer.interval = durationMs > 0 ? durationMs : 4000
        visible = true
        hideTimer.restart()
    }

    objectName: "snackBar"
    visible: false
    z: 100
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 12
    height: label.implicitHeight + 24
    radius: 4
    color: Neu.colors.ink

    Label {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.margins: 12
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Neu.colors.paper
    }
    Timer { id: hideTimer; onTriggered: root.visible = false }
}
