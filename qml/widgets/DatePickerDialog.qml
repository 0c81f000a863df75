import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A month calendar to pick one day between `from` and `to`; picked(date) when confirmed.
Dialog {
    id: root

    property date from
    property date to
    property date selected
    signal picked(date day)

    function openAt(day: date): void {
        selected = day
        grid.month = day.getMonth()
        grid.year = day.getFullYear()
        open()
    }

    objectName: "datePickerDialog"
    anchors.centerIn: parent
    // A popup takes its colours from the window; this one follows the screen it opens over.
    Material.theme: parent ? parent.Material.theme : Material.Light
    modal: true
    width: Math.min(parent ? parent.width - 32 : 360, 360)

    function shift(months: int): void {
        const d = new Date(grid.year, grid.month + months, 1)
        grid.month = d.getMonth()
        grid.year = d.getFullYear()
    }
    function sameDay(a: date, b: date): bool {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }
    function inRange(d: date): bool {
        const day = new Date(d.getFullYear(), d.getMonth(), d.getDate())
        return day >= new Date(from.getFullYear(), from.getMonth(), from.getDate())
            && day <= new Date(to.getFullYear(), to.getMonth(), to.getDate())
    }

    ColumnLayout {
        width: parent.width
        RowLayout {
            Layout.fillWidth: true
            IconButton { text: "Previous month"; iconName: "chevron_left"; onClicked: root.shift(-1) }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: new Date(grid.year, grid.month, 1).toLocaleDateString(Qt.locale(), "MMMM yyyy")
                font.bold: true
            }
            IconButton { text: "Next month"; iconName: "chevron_right"; onClicked: root.shift(1) }
        }
        DayOfWeekRow {
            objectName: "datePickerWeekdays"
            Layout.fillWidth: true
            locale: grid.locale
            // The toolkit's own header text is black in both themes.
            delegate: Label {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Neu.colors.ink
                font.bold: true
            }
        }
        MonthGrid {
            id: grid
            objectName: "datePickerGrid"
            Layout.fillWidth: true
            delegate: Label {
                required property var model
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: model.day
                opacity: model.month === grid.month && root.inRange(model.date) ? 1 : 0.3
                font.bold: root.sameDay(model.date, root.selected)
                padding: 6
                background: Rectangle {
                    visible: root.sameDay(model.date, root.selected)
                    radius: height / 2
                    color: Neu.colors.tokens.accent
                }
                color: root.sameDay(model.date, root.selected) ? Neu.colors.tokens.onAccent : Neu.colors.ink
            }
            onClicked: day => { if (root.inRange(day)) root.selected = day }
        }
    }
    footer: NeuDialogButtonBox {
        Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "datePickerOk"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: picked(selected)
}
