import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A time of day as hour and minute wheels (Qt Quick has no time picker). openAt(hour, minute) shows it
// at that time; picked(hour, minute) gives the chosen time, and nothing comes when it is cancelled.
Dialog {
    id: root

    signal picked(int hour, int minute)

    function openAt(hour: int, minute: int): void {
        hours.currentIndex = hour
        minutes.currentIndex = minute
        open()
    }

    objectName: "alarmTimePicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Alarm time"
    standardButtons: Dialog.Ok | Dialog.Cancel
    onAccepted: picked(hours.currentIndex, minutes.currentIndex)

    contentItem: RowLayout {
        spacing: 8
        TimeWheel {
            id: hours
            objectName: "alarmTimeHours"
            model: 24
        }
        Label {
            text: ":"
            font: Neu.theme.text.headlineSmall.font
        }
        TimeWheel {
            id: minutes
            objectName: "alarmTimeMinutes"
            model: 60
        }
    }
}
