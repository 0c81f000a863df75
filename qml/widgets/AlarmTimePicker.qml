import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A time of day as hour and minute wheels (Qt Quick has no time picker). openAt(hour, minute) shows it
// at that time; picked(hour, minute) gives the chosen time, and nothing comes when it is cancelled.
PlainDialog {
    id: root

    signal picked(int hour, int minute)

    function openAt(hour: int, minute: int): void {
        wheels.show(hour, minute)
        open()
    }

    objectName: "alarmTimePicker"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Alarm time"
    standardButtons: Dialog.Ok | Dialog.Cancel
    onAccepted: picked(wheels.hour, wheels.minute)

    contentItem: TimeOfDayWheels {
        id: wheels
        namePrefix: "alarmTime"
    }
}
