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

    // The text centred in the lower field, as the glyph is.
    implicitHeight: 40
    topPadding: 8
    bottomPadding: 8
    verticalAlignment: TextInput.AlignVCenter
    leftPadding: 34
    rightPadding: clear.visible ? 42 : 12

    Icon { x: 10; anchors.verticalCenter: parent.verticalCenter; iconName: "search" }
    IconButton {
        id: clear
        objectName: root.objectName + "Clear"
        // Small and inset, so the keys' mark around it stays inside the field's outline.
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 30
        implicitHeight: 30
        padding: 0
        iconSize: 20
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
