import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The page of a part of the app that this build does not have: said plainly instead of an empty screen.
Page {
    id: root

    property var container: null
    property var navigator: null
    // Inside another screen (a home tab): no app bar of its own.
    property bool embedded: false

    objectName: "notAvailableScreen"

    header: ScreenBar {
        visible: !root.embedded
        height: root.embedded ? 0 : implicitHeight
        title: root.title
        navigator: root.navigator
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 8
        Label {
            objectName: "notAvailableTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            font: Neu.theme.text.titleLarge.font
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "notAvailableText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Not available in this build"
            wrapMode: Text.Wrap
            opacity: 0.8
        }
    }
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: !root.embedded
        sourceComponent: root.navigator ? root.navigator.playerBar : null
    }
}
