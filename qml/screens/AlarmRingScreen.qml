import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The full-window screen of a ringing alarm. Neither button closes it: ending the ringing does, through
// the app shell.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    readonly property AlarmRingModel model: holder.model

    objectName: "alarmRingScreen"

    QtObject {
        id: holder
        property AlarmRingModel model: null
    }
    Component.onCompleted: if (container) holder.model = container.beginAlarmRing(root)

    ColumnLayout {
        id: column
        // What the fixed rows leave free, shared 2 : 3 : 1 above the icon, before the buttons and below.
        readonly property real free: Math.max(0, height - icon.height - time.height - stationRow.height
                                                  - snoozeButton.height - dismissButton.height - note.height
                                                  - 8 * spacing)
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 12

        Item { Layout.preferredHeight: column.free * 2 / 6 }

        Icon {
            id: icon
            objectName: "alarmRingIcon"
            Layout.alignment: Qt.AlignHCenter
            iconName: "alarm"
            size: 48
            color: Neu.colors.tokens.accent
        }
        Label {
            id: time
            objectName: "alarmRingTime"
            Layout.alignment: Qt.AlignHCenter
            text: root.model ? root.model.timeText : ""
            textFormat: Text.PlainText
            font: Neu.theme.text.displayLarge.font
        }
        RowLayout {
            id: stationRow
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            spacing: 12
            StationFavicon {
                url: root.model ? root.model.favicon : ""
                size: 32
            }
            Label {
                objectName: "alarmRingStation"
                // Rounded up: the layout snaps to whole pixels, and a fraction less elides the name.
                Layout.fillWidth: true
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: root.model ? root.model.stationName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Neu.theme.text.titleLarge.font
            }
        }

        Item { Layout.preferredHeight: column.free * 3 / 6 }

        NeuButton {
            id: snoozeButton
            objectName: "alarmSnoozeButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            text: root.model ? root.model.snoozeText : ""
            onClicked: if (root.model) root.model.snooze()
        }
        NeuButton {
            id: dismissButton
            objectName: "alarmDismissButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            variant: "outlined"
            text: "Dismiss"
            onClicked: if (root.model) root.model.dismiss()
        }
        Label {
            id: note
            Layout.alignment: Qt.AlignHCenter
            text: "Dismiss stops the radio."
            font: Neu.theme.text.bodySmall.font
            opacity: 0.8
        }

        Item { Layout.preferredHeight: column.free / 6 }
    }
}
