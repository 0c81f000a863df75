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

    RowLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        Tumbler {
            id: hours
            objectName: "timePickerHours"
            model: 24
            visibleItemCount: 5
            delegate: Label {
                required property int index
                required property int modelData
                text: String(modelData).padStart(2, "0")
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 20
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
        Label { text: ":"; font.pixelSize: 20 }
        Tumbler {
            id: minutes
            objectName: "timePickerMinutes"
            model: 60
            visibleItemCount: 5
            delegate: Label {
                required property int index
                required property int modelData
                text: String(modelData).padStart(2, "0")
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 20
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
    }
    footer: NeuDialogButtonBox {
        Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "timePickerOk"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: picked(hours.currentIndex, minutes.currentIndex)
}
