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

    Label {
        objectName: "searchPrompt"
        anchors.centerIn: parent
        visible: root.query.length === 0
        text: "Type to search stations"
    }
    StationSourceList {
        objectName: "searchResultList"
        anchors.fill: parent
        anchors.margins: 24
        visible: root.query.length > 0
        container: root.container
        navigator: root.navigator
        sourceKind: "search"
        sourceKey: root.query
    }
}
