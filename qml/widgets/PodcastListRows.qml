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

    Repeater {
        model: root.rows
        delegate: Loader {
            id: row
            required property var modelData
            width: root.width
            sourceComponent: modelData.kind === "header" ? header
                           : modelData.kind === "show" || modelData.kind === "directory" ? showRow
                           : modelData.kind === "chips" ? chips
                           : modelData.kind === "spinner" ? spinner : text

            Component {
                id: header
                Label {
                    objectName: "podcastSectionHeader"
                    leftPadding: 16
                    topPadding: 16
                    bottomPadding: 4
                    text: row.modelData.text
                    font.pixelSize: 16
                    font.bold: true
                }
            }
            Component {
                id: showRow
                PodcastShowRow {
                    show: row.modelData.show
                    subtitle: row.modelData.subtitle
                    directory: row.modelData.kind === "directory"
                    adding: root.screenModel ? root.screenModel.addingFeeds.indexOf(show.feedUrl) >= 0 : false
                    onClicked: if (root.navigator)
                        root.navigator.push(directory ? "PodcastPreviewScreen" : "PodcastDetailScreen", { show: show })
                    onAddPressed: if (root.screenModel) root.screenModel.addDirectoryShow(show)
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
                            model: row.modelData.chips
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
                    text: row.modelData.text
                    opacity: 0.8
                }
            }
        }
    }
}
