import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// The app bar: accent surface, no elevation, an ink rule along the bottom, the title in the title family.
ToolBar {
    id: root

    property string title

    readonly property var style: Neu.theme.appBar

    implicitHeight: 56 + style.ruleWidth
    Material.elevation: 0
    Material.foreground: style.foreground

    background: Rectangle {
        color: root.style.background
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: root.style.ruleWidth
            color: root.style.ruleColor
        }
    }

    Label {
        objectName: "appBarTitle"
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -root.style.ruleWidth / 2
        anchors.left: parent.left
        anchors.leftMargin: 16
        text: root.title
        font: Neu.fontFor(text, root.style.title.font)
        color: root.style.title.color
    }
}
