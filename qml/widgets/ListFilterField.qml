import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A bare filter box: it reports its text and leaves the filtering to its owner.
Item {
    id: root

    property string hintText
    readonly property alias text: field.text

    signal textEdited(string text)

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    TextField {
        id: field
        objectName: "filterField"
        anchors.fill: parent
        placeholderText: root.hintText
        EnterKey.type: Qt.EnterKeySearch
        topPadding: 8
        bottomPadding: 8
        leftPadding: filterIcon.width + 16
        rightPadding: clear.visible ? clear.width + 4 : 12

        background: Rectangle {
            implicitHeight: 40
            radius: 4
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? field.Material.accentColor : field.Material.hintTextColor
        }

        onTextEdited: root.textEdited(text)

        Label {
            id: filterIcon
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2261"
            opacity: 0.7
        }
        ToolButton {
            id: clear
            objectName: "filterFieldClear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: field.text.length > 0
            text: "\u2715"
            onClicked: {
                field.text = ""
                root.textEdited("")
            }
        }
    }
}
