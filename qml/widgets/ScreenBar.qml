import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// The app bar of a pushed catalogue screen: back, a title (two lines for places) and the screen's actions.
ToolBar {
    id: root

    property string title
    property string subtitle
    property var navigator: null
    // Shown in place of the title when set (a search field).
    property Component titleItem: null
    default property alias actions: actionRow.data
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

    RowLayout {
        anchors.fill: parent
        anchors.bottomMargin: root.style.ruleWidth
        spacing: 4

        BackButton {
            id: back
            navigator: root.navigator
        }
        PlaceTitle {
            Layout.fillWidth: true
            Layout.leftMargin: back.depth > 1 ? 0 : 16
            visible: root.titleItem === null
            title: root.title
            subtitle: root.subtitle
        }
        Loader {
            Layout.fillWidth: true
            Layout.leftMargin: back.depth > 1 ? 0 : 16
            active: root.titleItem !== null
            visible: active
            sourceComponent: root.titleItem
        }
        Row {
            id: actionRow
            Layout.rightMargin: 8
        }
    }
}
