import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// Hour and minute wheels in the clock the times beside them are written in: 0 to 23, or 12, 1 to 11
// with a day-period wheel where the locale counts to 12. show(hour, minute) turns them to a time of
// day (hour 0 to 23); hour and minute read it back the same way.
RowLayout {
    id: root

    // Names the wheels: <prefix>Hours, <prefix>Minutes, <prefix>Period.
    property string namePrefix: "timePicker"
    property bool twelveHour: DateTimes.twelveHourClock
    readonly property int hour: twelveHour ? hours.currentIndex + (period.currentIndex === 1 ? 12 : 0) : hours.currentIndex
    readonly property int minute: minutes.currentIndex

    function show(hour: int, minute: int): void {
        hours.currentIndex = twelveHour ? hour % 12 : hour
        period.currentIndex = hour >= 12 ? 1 : 0
        minutes.currentIndex = minute
    }
    function focusFirst(): void { hours.forceActiveFocus(Qt.TabFocusReason) }

    spacing: 8

    TimeWheel {
        id: hours
        objectName: root.namePrefix + "Hours"
        model: root.twelveHour ? 12 : 24
        // The twelve-hour clock starts at 12 and writes its hours without a leading zero.
        labels: root.twelveHour ? ["12", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"] : null
    }
    Label {
        text: ":"
        font: Neu.theme.text.headlineSmall.font
    }
    TimeWheel {
        id: minutes
        objectName: root.namePrefix + "Minutes"
        model: 60
    }
    TimeWheel {
        id: period
        objectName: root.namePrefix + "Period"
        visible: root.twelveHour
        model: 2
        wrap: false
        labels: [DateTimes.amText, DateTimes.pmText]
    }
}
