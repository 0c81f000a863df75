import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The app-wide messenger's banner: one at a time across the top of the window, above every route, with
// its text buttons. It has no time limit: it stays until one of its actions or the app removes it. The
// app root places one; the routes sit below it while it shows.
Rectangle {
    id: root

    property var messenger: null
    property int currentId: 0
    property string text
    property string icon
    property var actionLabels: []

    objectName: "appBanner"
    visible: currentId !== 0
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    height: implicitHeight
    color: Neu.theme.card.background

    Component.onCompleted: if (messenger) messenger.attachBannerView()
    Component.onDestruction: if (messenger) messenger.detachBannerView()

    Connections {
        target: root.messenger
        function onBannerShown(id, text, icon, actionLabels) {
            root.text = text
            root.icon = icon
            root.actionLabels = actionLabels
            root.currentId = id
        }
        function onBannerHidden(id) {
            if (id === root.currentId)
                root.currentId = 0
        }
    }

    // Made for the first banner, and kept: most runs show none.
    Loader {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        active: root.currentId !== 0 || item !== null
        sourceComponent: RowLayout {
            spacing: 16

            // An outlined padlock.
            Item {
                objectName: "appBannerLockIcon"
                visible: root.icon === "lock"
                implicitWidth: 20
                implicitHeight: 22
                Rectangle {
                    x: 4
                    y: 1
                    width: 12
                    height: 14
                    radius: 6
                    color: "transparent"
                    border.width: 2
                    border.color: Neu.colors.ink
                }
                Rectangle {
                    y: 9
                    width: 20
                    height: 13
                    radius: 2
                    color: root.color
                    border.width: 2
                    border.color: Neu.colors.ink
                }
            }
            Label {
                objectName: "appBannerText"
                text: root.text
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Neu.theme.text.bodyMedium.font
                color: Neu.colors.ink
            }
            Repeater {
                model: root.actionLabels
                NeuButton {
                    required property int index
                    required property string modelData
                    objectName: "appBannerAction" + index
                    variant: "text"
                    text: modelData
                    onClicked: root.messenger.triggerBannerAction(root.currentId, index)
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(1, Neu.theme.card.borderWidth)
        color: Neu.theme.card.borderColor
    }
}
