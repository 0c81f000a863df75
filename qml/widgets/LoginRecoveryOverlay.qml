import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// Covers the window while an interrupted sign-in is resumed; nothing below it takes input.
Rectangle {
    id: root

    objectName: "loginRecoveryOverlay"
    color: Neu.theme.scaffoldBackground

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: root.visible
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Signing you in\u2026"
            font: Neu.theme.text.titleMedium.font
            color: Neu.colors.ink
        }
    }
}
