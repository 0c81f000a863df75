import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A whole list of countries or tags: loading, its error, or the filterable rows with their counts.
Item {
    id: root

    property CatalogueList list: null
    property var rows: []

    signal picked(var row)

    objectName: "browseList"
    Component.onCompleted: if (list) list.read()

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.list !== null && root.list.isLoading && root.list.count === 0
        running: visible
    }
    Label {
        objectName: "browseListError"
        anchors.centerIn: parent
        visible: root.list !== null && root.list.hasError
        text: root.list ? "Error: " + root.list.errorText : ""
        textFormat: Text.PlainText
    }
    FilterableList {
        anchors.fill: parent
        visible: root.list !== null && !root.list.hasError && !(root.list.isLoading && root.list.count === 0)
        items: root.rows
        labelProperty: "label"
        itemDelegate: ItemDelegate {
            required property var item
            objectName: "browseRow"
            background: RowBackground {}
            width: ListView.view ? ListView.view.width : implicitWidth
            onClicked: root.picked(item)
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: item.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label { text: item.count; opacity: 0.75 }
            }
        }
    }
}
