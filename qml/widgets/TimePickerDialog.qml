import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Hour and minute wheels; picked(hour, minute) when confirmed.
Dialog {
    id: root

    signal picked(int hour, int minute)

    function openAt(hour: int, minute: int): void {
        hours.currentIndex = hour
        minutes.currentIndex = minute
        open()
    }

    objectName: "timePickerDialog"
    anchors.centerIn: parent
    // A popup takes its colours from the window; this one follows the screen it opens over.
    Material.theme: parent ? parent.Material.theme : Material.Light
    modal: true
    focus: true
    onOpened: hours.forceActiveFocus(Qt.TabFocusReason)

    RowLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        // Enter on a wheel takes the time shown, as OK does.
        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
        TimeWheel {
            id: hours
            objectName: "timePickerHours"
            model: 24
        }
        Label { text: ":"; font.pixelSize: 20 }
        TimeWheel {
            id: minutes
            objectName: "timePickerMinutes"
            model: 60
        }
    }
    footer: NeuDialogButtonBox {
        Button { objectName: "timePickerCancel"; text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "timePickerOk"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: picked(hours.currentIndex, minutes.currentIndex)
}
