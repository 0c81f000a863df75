import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// The app-wide messenger's view: the current snack bar at the bottom of the window, above every route,
// with its action when it has one. The app root places one in the window's overlay, so that it is read
// above the sheets, menus, dialogs and drawers that may be open; while it exists the messenger exists.
Rectangle {
    id: root

    property var messenger: null
    property int currentId: 0
    property string text
    property string actionLabel
    property bool dismissible: false
    readonly property var style: Neu.theme.snackBar

    objectName: "appSnackBar"
    visible: currentId !== 0
    // In the overlay: above the popups and their veils (at 0), below the keys' mark.
    z: 900
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 16
    width: parent ? Math.min(parent.width - 32, 640) : 480
    height: row.implicitHeight + 20
    radius: style.radius
    color: style.background
    border.color: style.borderColor
    border.width: style.borderWidth

    Component.onCompleted: if (messenger) messenger.attachView()
    Component.onDestruction: if (messenger) messenger.detachView()

    Connections {
        target: root.messenger
        function onSnackBarShown(id, text, durationMs, actionLabel, dismissible) {
            root.text = text
            root.actionLabel = actionLabel
            root.dismissible = dismissible
            root.currentId = id
            if (durationMs > 0) {
                hideTimer.interval = durationMs
                hideTimer.restart()
            } else {
                hideTimer.stop()
            }
        }
        function onSnackBarHidden(id) {
            if (id === root.currentId) {
                hideTimer.stop()
                root.currentId = 0
            }
        }
    }
    Timer {
        id: hideTimer
        onTriggered: if (root.messenger) root.messenger.dismissed(root.currentId)
    }

    // Made for the first message, and kept: most runs show none.
    Loader {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        active: root.currentId !== 0 || item !== null
        sourceComponent: RowLayout {
            spacing: 8
            Label {
                objectName: "appSnackText"
                text: root.text
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: root.style.text.font
                color: root.style.foreground
            }
            FlatButton {
                objectName: "appSnackAction"
                visible: root.actionLabel.length > 0
                flat: true
                text: root.actionLabel
                font.bold: true
                Material.foreground: root.style.foreground
                onClicked: root.messenger.triggerAction(root.currentId)
            }
            IconButton {
                objectName: "appSnackClose"
                text: "Close"
                visible: root.dismissible
                iconName: "close"
                iconColor: root.style.foreground
                onClicked: root.messenger.dismissed(root.currentId)
            }
        }
    }

}
