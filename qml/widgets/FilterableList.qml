import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A list already in memory, with its own filter box once it is long.
Item {
    id: root

    property var items: []
    // The item property (or key) that the filter searches; empty: the item's own text.
    property string labelProperty
    property Component itemDelegate: null
    property int minItems: 40

    readonly property ListView listView: list

    ListFilter {
        id: filter
        items: root.items
        labelProperty: root.labelProperty
        minItems: root.minItems
        filterText: box.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListFilterField {
            id: box
            objectName: "filterBox"
            Layout.fillWidth: true
            Layout.margins: 8
            visible: filter.showFilterBox
            hintText: qsTr("Filter")
        }

        ListView {
            id: list
            objectName: "filterList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: filter
            delegate: root.itemDelegate
            ScrollBar.vertical: ScrollBar {}
        }
    }
}
