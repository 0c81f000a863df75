import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Seven day chips, Monday first, in a row that wraps when narrow. Holds no set of its own: the owner
// gives `days` (ISO day numbers, 1 = Monday) and gets a new list through daysEdited on every toggle.
Flow {
    id: root

    property var days: []
    signal daysEdited(var days)

    objectName: "weekdayChips"
    spacing: 8

    Repeater {
        model: Weekdays.shortNames
        NeuChip {
            required property int index
            required property string modelData
            objectName: "weekdayChip_" + (index + 1)
            text: modelData
            checkable: true
            checked: Weekdays.contains(root.days, index + 1)
            // The chip shows the owner's set, never its own toggle.
            onToggled: {
                const next = Weekdays.toggled(root.days, index + 1, checked)
                checked = Qt.binding(() => Weekdays.contains(root.days, index + 1))
                root.daysEdited(next)
            }
        }
    }
}
