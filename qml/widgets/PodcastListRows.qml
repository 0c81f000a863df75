import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The rows the podcasts screen model puts around the catalogue: section headers, show and directory
// rows, the chart's category chips, a spinner and a short text.
Column {
    id: root

    property var rows: []
    property PodcastsScreenModel screenModel: null
    property var navigator: null

    width: parent ? parent.width : 0

    // A run of show or directory rows (a section's shows) is one list, one stop of the Tab order: its
    // current row, and the arrows move between its rows. Headers, chips and texts stand on their own.
    readonly property var parts: {
        const out = []
        for (const row of root.rows) {
            const listed = row.kind === "show" || row.kind === "directory"
            const last = out.length > 0 ? out[out.length - 1] : null
            if (listed && last && last.shows)
                last.shows.push(row)
            else
                out.push(listed ? { shows: [row] } : { row: row })
        }
        return out
    }

    Repeater {
        model: root.parts
        delegate: Loader {
            id: row
            required property var modelData
            readonly property var entry: modelData.row || ({})
            width: root.width
            sourceComponent: modelData.shows ? showList
                           : entry.kind === "header" ? header
                           : entry.kind === "chips" ? chips
                           : entry.kind === "spinner" ? spinner : text

            Component {
                id: header
                Label {
                    objectName: "podcastSectionHeader"
                    leftPadding: 16
                    topPadding: 16
                    bottomPadding: 4
                    text: row.entry.text
                    font.pixelSize: 16
                    font.bold: true
                }
            }
            Component {
                id: showList
                Column {
                    id: shows
                    objectName: "podcastSectionRows"
                    width: row.width
                    ListKeys { id: keys; view: shows }
                    Repeater {
                        model: row.modelData.shows
                        PodcastShowRow {
                            required property var modelData
                            required property int index
                            show: modelData.show
                            subtitle: modelData.subtitle
                            directory: modelData.kind === "directory"
                            current: index === keys.currentIndex
                            adding: root.screenModel ? root.screenModel.addingFeeds.indexOf(show.feedUrl) >= 0 : false
                            onClicked: if (root.navigator)
                                root.navigator.push(directory ? "PodcastPreviewScreen" : "PodcastDetailScreen", { show: show })
                            onAddPressed: if (root.screenModel) root.screenModel.addDirectoryShow(show)
                        }
                    }
                }
            }
            Component {
                id: chips
                // A row of all the chips rather than a list view: a list makes only the chips in view and
                // adds the others as it scrolls, so Tab and Shift+Tab, which follow the order items were
                // made in, would skip chips or visit them out of order. Categories are few.
                Flickable {
                    id: chipList
                    objectName: "categoryChips"
                    height: 48
                    contentWidth: chipRow.width
                    contentHeight: height
                    leftMargin: 16
                    rightMargin: 16
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    Row {
                        id: chipRow
                        height: parent.height
                        spacing: 8
                        Repeater {
                            model: row.entry.chips
                            NeuChip {
                                required property var modelData
                                objectName: "categoryChip_" + modelData.label
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.label
                                checked: modelData.selected
                                onClicked: if (root.screenModel) root.screenModel.chooseCategory(modelData.category)
                            }
                        }
                    }
                    KeepFocusInView { flickable: chipList }
                }
            }
            Component {
                id: spinner
                Item {
                    implicitHeight: 56
                    BusyIndicator {
                        objectName: "podcastSectionSpinner"
                        anchors.centerIn: parent
                        running: true
                    }
                }
            }
            Component {
                id: text
                Label {
                    objectName: "podcastSectionText"
                    padding: 16
                    text: row.entry.text
                    opacity: 0.8
                }
            }
        }
    }
}
