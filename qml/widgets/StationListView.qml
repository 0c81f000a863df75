import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A whole list of stations (the top voted): loading, its error, or the rows.
Item {
    id: root

    property CatalogueList list: null
    property var container: null
    property var navigator: null

    Component.onCompleted: if (list) list.read()
    onListChanged: if (list) list.read()

    readonly property bool hasValue: list !== null && (list.count > 0 || (!list.isLoading && !list.hasError))

    BusyIndicator {
        objectName: "stationListLoading"
        anchors.centerIn: parent
        visible: !root.hasValue && (root.list === null || !root.list.hasError)
        running: visible
    }
    Label {
        objectName: "stationListError"
        anchors.centerIn: parent
        visible: !root.hasValue && root.list !== null && root.list.hasError
        text: root.list ? "Error: " + root.list.errorText : ""
        textFormat: Text.PlainText
    }

    ProgressBar {
        id: refetch
        anchors.top: parent.top
        width: parent.width
        height: 2
        visible: root.hasValue && root.list.isLoading
        indeterminate: true
    }
    ListView {
        id: rows
        objectName: "stationList"
        anchors.fill: parent
        anchors.topMargin: 2
        visible: root.hasValue
        clip: true
        model: root.hasValue ? root.list.items : []
        // One stop of the Tab order, its current row; the arrows move between the rows.
        ListKeys { view: rows }
        ScrollBar.vertical: ScrollBar {}
        delegate: StationTile {
            required property var modelData
            station: modelData
            context: root.list.items
            container: root.container
            navigator: root.navigator
        }
    }
    Label {
        objectName: "stationListEmpty"
        anchors.centerIn: parent
        visible: root.hasValue && root.list.count === 0
        text: root.list && root.list.isLoading ? "Searching\u2026" : "No stations found"
    }
}
