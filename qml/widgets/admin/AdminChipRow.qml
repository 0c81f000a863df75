import QtQuick
import QtQuick.Controls
import Wavorly

// A row of choice chips in an admin app bar, scrolled sideways when it does not fit. Each chip is
// { value, label, selected }; its objectName is chipPrefix followed by its value.
Flickable {
    id: root

    property var chips: []
    property string chipPrefix
    signal chosen(string value)

    implicitHeight: 34
    contentWidth: row.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    clip: true
    KeepFocusInView { flickable: root }

    Row {
        id: row
        spacing: 6
        Repeater {
            model: root.chips
            delegate: NeuChip {
                required property var modelData
                objectName: root.chipPrefix + modelData.value
                text: modelData.label
                checked: modelData.selected
                onClicked: root.chosen(modelData.value)
            }
        }
    }
}
