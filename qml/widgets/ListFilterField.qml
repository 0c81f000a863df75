import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A filter box with its search icon and a clear button: it reports its text and leaves the filtering to
// its owner. Focus given to it goes to the text field.
FocusScope {
    id: root

    property string hintText
    property alias text: field.text

    signal textEdited(string text)

    function clear(): void {
        field.clear()
        root.textEdited("")
    }

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    TextField {
        id: field
        objectName: "filterField"
        anchors.fill: parent
        focus: true
        placeholderText: root.hintText
        EnterKey.type: Qt.EnterKeySearch
        topPadding: 8
        bottomPadding: 8
        leftPadding: filterIcon.width + 16
        rightPadding: clearButton.visible ? clearButton.width + 12 : 12

        background: Rectangle {
            implicitHeight: 40
            radius: 4
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? field.Material.accentColor : field.Material.hintTextColor
        }

        onTextEdited: root.textEdited(text)

        Icon {
            id: filterIcon
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            iconName: "search"
            size: 20
            opacity: 0.7
        }
        IconButton {
            id: clearButton
            objectName: "filterFieldClear"
            text: "Clear"
            // Small and inset, so the keys' mark around it stays inside the field's outline.
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 30
            implicitHeight: 30
            padding: 0
            iconSize: 20
            visible: field.text.length > 0
            // Tab reaches it; a click leaves the focus in the field, and a press from the keys hands
            // it back there, so typing goes on after a clear.
            focusPolicy: Qt.TabFocus
            iconName: "close"
            onClicked: {
                root.clear()
                field.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
    }
}
