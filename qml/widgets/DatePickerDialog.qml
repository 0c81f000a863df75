import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A month calendar to pick one day between `from` and `to`; picked(date) when confirmed.
PlainDialog {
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
    // The keys go to the dialog while it shows, and the days take them first.
    focus: true
    onOpened: grid.forceActiveFocus(Qt.TabFocusReason)
    width: Math.min(parent ? parent.width - 32 : 360, 360)

    function shift(months: int): void {
        const d = new Date(grid.year, grid.month + months, 1)
        grid.month = d.getMonth()
        grid.year = d.getFullYear()
    }
    function sameDay(a: date, b: date): bool {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }
    // The arrows move the chosen day by a day or a week, into the next or last month too.
    function step(days: int): void {
        const d = new Date(selected.getFullYear(), selected.getMonth(), selected.getDate() + days)
        if (!inRange(d))
            return
        selected = d
        grid.month = d.getMonth()
        grid.year = d.getFullYear()
    }
    function inRange(d: date): bool {
        const day = new Date(d.getFullYear(), d.getMonth(), d.getDate())
        return day >= new Date(from.getFullYear(), from.getMonth(), from.getDate())
            && day <= new Date(to.getFullYear(), to.getMonth(), to.getDate())
    }

    EnterPresses { id: presses }
    ColumnLayout {
        width: parent.width
        Keys.onReturnPressed: event => presses.press(event, Window.activeFocusItem)
        Keys.onEnterPressed: event => presses.press(event, Window.activeFocusItem)
        RowLayout {
            Layout.fillWidth: true
            IconButton { objectName: "datePickerPrevious"; text: "Previous month"; iconName: "chevron_left"; onClicked: root.shift(-1) }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: new Date(grid.year, grid.month, 1).toLocaleDateString(Qt.locale(), "MMMM yyyy")
                font.bold: true
            }
            IconButton { objectName: "datePickerNext"; text: "Next month"; iconName: "chevron_right"; onClicked: root.shift(1) }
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
            focusPolicy: Qt.StrongFocus
            Keys.onLeftPressed: root.step(-1)
            Keys.onRightPressed: root.step(1)
            Keys.onUpPressed: root.step(-7)
            Keys.onDownPressed: root.step(7)
            // Enter on the days takes the chosen one, as OK does.
            Keys.onReturnPressed: root.accept()
            Keys.onEnterPressed: root.accept()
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
        FlatButton { objectName: "datePickerCancel"; text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        RaisedButton { objectName: "datePickerOk"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: picked(selected)
}
