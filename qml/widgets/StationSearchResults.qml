import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The home screen's search results for the current query, page by page.
Item {
    id: root

    property var container: null
    property var navigator: null
    property string query

    objectName: "stationSearchResults"

    StationSource {
        id: results
        catalogue: root.container ? root.container.catalogue : null
        kind: "search"
        key: root.query
    }

    Label {
        objectName: "searchPrompt"
        anchors.centerIn: parent
        visible: root.query.length === 0
        text: "Type to search stations"
    }
    PagedStationList {
        objectName: "searchResultList"
        anchors.fill: parent
        anchors.margins: 24
        visible: root.query.length > 0
        controller: results.controller
        container: root.container
        navigator: root.navigator
        emptyText: "No stations found"
    }
}
