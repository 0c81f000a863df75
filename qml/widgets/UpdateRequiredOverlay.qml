import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Covers the whole window while an update is required: above every route, dialog and snack bar, and
// taking every press and key, so "Check again" and updating are the only ways on. The app root shows it
// while container.updateGate.required holds; a refresh that lifts the requirement lets it drop it.
Item {
    id: root

    property var container: null
    readonly property var gate: container ? container.updateGate : null

    objectName: "updateRequiredOverlay"

    Popup {
        id: cover
        objectName: "updateRequiredCover"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        z: 10000
        visible: root.visible && root.gate !== null
        modal: true
        dim: false
        focus: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: Rectangle { color: Neu.theme.scaffoldBackground }

        contentItem: Item {
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 0

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "refresh"
                    size: 56
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "updateRequiredTitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.gate ? root.gate.title : ""
                    font: Neu.theme.text.headlineSmall.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "updateRequiredMessage"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.gate ? root.gate.message : ""
                    font: Neu.theme.text.bodyLarge.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "updateRequiredHint"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.gate ? root.gate.platformHint : ""
                    font: Neu.theme.text.bodyMedium.font
                    color: Neu.colors.ink
                }
                NeuButton {
                    objectName: "getTheUpdate"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    visible: root.gate !== null && root.gate.canGetUpdate
                    iconName: "open_in_new"
                    text: "Get the update"
                    onClicked: root.gate.getUpdate()
                }
                NeuButton {
                    objectName: "checkAgain"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    variant: "text"
                    text: "Check again"
                    onClicked: root.gate.checkAgain()
                }
            }
        }
    }
}
