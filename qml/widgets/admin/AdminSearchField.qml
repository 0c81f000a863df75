import QtQuick
import QtQuick.Controls
import Wavorly

// The search field of the admin app bars: a search glyph in front and, while a search is applied, a
// clear button behind it that empties the field and reports cleared(). Enter reports accepted().
NeuTextField {
    id: root

    // The applied search; the clear button shows while it is not empty.
    property string query
    signal cleared()

    implicitHeight: 40
    leftPadding: 34
    rightPadding: clear.visible ? 40 : 12

    Icon { x: 10; anchors.verticalCenter: parent.verticalCenter; iconName: "search" }
    IconButton {
        id: clear
        objectName: root.objectName + "Clear"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.query !== ""
        // Tab reaches it; the field takes the focus back when it goes, unless cleared() moves it on.
        focusPolicy: Qt.TabFocus
        iconName: "close"
        Accessible.name: "Clear search"
        onClicked: {
            root.text = ""
            root.forceActiveFocus(Qt.OtherFocusReason)
            root.cleared()
        }
    }
}
