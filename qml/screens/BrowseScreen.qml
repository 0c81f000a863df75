import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The home screen's "browse" tab: one tab per configured browse section.
Page {
    id: root

    property var container: null
    property var navigator: null
    // BrowseSection values of the navigation configuration; empty: the default sections.
    property var sections: []

    objectName: "browseScreen"

    BrowseModel {
        id: browse
        sections: root.sections
        // A new set of sections starts again on the first tab.
        onTabKeyChanged: tabBar.currentIndex = 0
    }

    header: TabBar {
        id: tabBar
        objectName: "browseTabs"
        Repeater {
            model: browse.tabs
            delegate: TabButton {
                required property var modelData
                objectName: "browseTab_" + modelData.id
                text: modelData.label
                // Unset when they fit: the bar then shares its width out equally by itself.
                width: browse.scrollable ? implicitWidth : undefined
                font.bold: TabBar.index === tabBar.currentIndex
                contentItem: Label {
                    text: parent.text
                    textFormat: Text.PlainText
                    font: parent.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabBar.currentIndex
        Repeater {
            model: browse.tabs
            delegate: Loader {
                required property var modelData
                required property int index
                objectName: "browseSection_" + modelData.id
                // A tab's lists live while it is shown.
                active: index === tabBar.currentIndex
                sourceComponent: modelData.kind === "topVoted" ? topVoted
                               : modelData.kind === "countries" ? countries
                               : modelData.kind === "tags" ? tags
                               : modelData.kind === "tag" || modelData.kind === "country" ? paged
                               : empty
                readonly property var section: modelData
            }
        }
    }

    Component { id: empty; Item {} }

    Component {
        id: topVoted
        StationListView {
            list: root.container ? root.container.catalogue.topVoted : null
            container: root.container
            navigator: root.navigator
        }
    }

    Component {
        id: paged
        Item {
            id: pagedTab
            readonly property var section: parent ? parent.section : null
            StationSource {
                id: source
                catalogue: root.container ? root.container.catalogue : null
                kind: pagedTab.section ? pagedTab.section.kind : ""
                key: pagedTab.section ? pagedTab.section.source : ""
            }
            PagedStationList {
                anchors.fill: parent
                controller: source.controller
                container: root.container
                navigator: root.navigator
                emptyText: "No stations found"
            }
        }
    }

    Component {
        id: countries
        BrowseList {
            list: root.container ? root.container.catalogue.countries : null
            rows: browse.countryRows(list ? list.items : [])
            onPicked: row => {
                if (row.code.length > 0)
                    root.navigator.push("PlaceScreen", { place: root.container.catalogue.placeFromRoute("/browse/" + row.code),
                                                         title: row.label, parentNames: [] })
                else
                    root.navigator.push("StationCollectionScreen", { title: row.label, sourceKind: "country", sourceKey: row.key })
            }
        }
    }

    Component {
        id: tags
        BrowseList {
            list: root.container ? root.container.catalogue.tags : null
            rows: browse.tagRows(list ? list.items : [])
            onPicked: row => root.navigator.push("StationCollectionScreen",
                                                 { title: row.label, sourceKind: "tag", sourceKey: row.key })
        }
    }
}
