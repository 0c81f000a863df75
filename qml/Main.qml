import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    objectName: "appWindow"
    title: "Wavorly"
    width: 1100
    height: 760
    minimumWidth: 480
    minimumHeight: 480
    visible: true

    Material.theme: Material.System

    header: ToolBar {
        Label {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: window.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    Label {
        anchors.centerIn: parent
        text: "An audio player with a focus on internet radio."
        opacity: 0.7
    }
}
