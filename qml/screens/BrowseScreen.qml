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
    }

    header: TabBar {
        id: tabBar
        objectName: "browseTabs"
        // The model keeps the selection across new sections.
        currentIndex: browse.currentIndex
        onCurrentIndexChanged: browse.currentIndex = currentIndex
        Repeater {
            model: browse.tabs
            delegate: TabButton {
                required property var modelData
                background: ToolButtonSurface { round: false }
                objectName: "browseTab_" + modelData.id
                text: modelData.label
                focusPolicy: Qt.StrongFocus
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
        currentIndex: browse.currentIndex
        Repeater {
            model: browse.tabs
            delegate: Loader {
                required property var modelData
                required property int index
                objectName: "browseSection_" + modelData.id
                // A tab's lists live while it is shown.
                active: index === browse.currentIndex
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
        StationSourceList {
            // The section of the tab's Loader.
            readonly property var tab: parent ? parent.section : null
            container: root.container
            navigator: root.navigator
            sourceKind: tab ? tab.kind : ""
            sourceKey: tab ? tab.source : ""
        }
    }

    Component {
        id: countries
        BrowseList {
            list: root.container ? root.container.catalogue.countries : null
            rows: browse.countryRows(list ? list.items : [])
            onPicked: row => {
                const target = browse.countryTarget(row)
                root.navigator.push(target.screen, target.properties)
            }
        }
    }

    Component {
        id: tags
        BrowseList {
            list: root.container ? root.container.catalogue.tags : null
            rows: browse.tagRows(list ? list.items : [])
            onPicked: row => {
                const target = browse.tagTarget(row)
                root.navigator.push(target.screen, target.properties)
            }
        }
    }
}
