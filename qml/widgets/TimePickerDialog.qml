import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Hour and minute wheels; picked(hour, minute) (hour 0 to 23) when confirmed.
PlainDialog {
    id: root

    signal picked(int hour, int minute)

    function openAt(hour: int, minute: int): void {
        wheels.show(hour, minute)
        open()
    }

    objectName: "timePickerDialog"
    anchors.centerIn: parent
    // A popup takes its colours from the window; this one follows the screen it opens over.
    Material.theme: parent ? parent.Material.theme : Material.Light
    modal: true
    focus: true
    onOpened: wheels.focusFirst()

    TimeOfDayWheels {
        id: wheels
        anchors.horizontalCenter: parent.horizontalCenter
        // Enter on a wheel takes the time shown, as OK does.
        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
        namePrefix: "timePicker"
    }
    footer: NeuDialogButtonBox {
        FlatButton { objectName: "timePickerCancel"; text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        RaisedButton { objectName: "timePickerOk"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: picked(wheels.hour, wheels.minute)
}
