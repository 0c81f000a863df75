import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// Asks the user for one station: their own stations first, then the top voted. showStationPicker()
// opens the sheet; finished() gives the chosen station, or null when the sheet was dismissed.
Drawer {
    id: sheet

    property var container: null
    property MyStationsNotifier myStations: container ? container.myStations : null
    property var _chosen: null

    signal finished(var station)

    function showStationPicker(): void {
        _chosen = null
        open()
    }

    objectName: "stationPickerSheet"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    // Opened by its callers only, never by a drag from the window's edge.
    dragMargin: 0
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 640) * 0.7
    onClosed: finished(_chosen)

    StationPickerModel {
        id: rows
        myStations: sheet.myStations
        // Read only while open: reading the top voted is what starts their first fetch.
        topVoted: sheet.visible && sheet.container && sheet.container.catalogue ? sheet.container.catalogue.topVoted : null
    }

    Label {
        objectName: "stationPickerEmpty"
        visible: rows.empty
        anchors.fill: parent
        padding: 24
        wrapMode: Text.Wrap
        text: "No stations available \u2014 check your connection."
    }

    ListView {
        id: list
        objectName: "stationPickerList"
        anchors.fill: parent
        visible: !rows.empty
        clip: true
        model: rows
        ScrollBar.vertical: ScrollBar {}
        // One stop of the Tab order, its current row; the arrows move between the rows, past the headings.
        ListKeys { view: list }
        delegate: Loader {
            id: entry
            required property string kind
            required property string text
            required property string subtitle
            required property string favicon
            required property int index
            width: ListView.view.width
            sourceComponent: kind === "heading" ? heading : stationRow

            Component {
                id: heading
                Label {
                    objectName: "stationPickerHeading"
                    leftPadding: 16
                    topPadding: 16
                    bottomPadding: 4
                    text: entry.text
                    font: Neu.theme.text.titleMedium.font
                }
            }
            Component {
                id: stationRow
                ItemDelegate {
                    objectName: "stationPickerRow_" + entry.index
                    background: RowBackground {}
                    // The list's stop while current; Enter chooses as Space does (the sheet is a popup,
                    // past the screens' own Enter).
                    focusPolicy: entry.ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        sheet._chosen = rows.stationAt(entry.index)
                        sheet.close()
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        StationFavicon {
                            url: entry.favicon
                            size: 40
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "stationPickerName"
                                Layout.fillWidth: true
                                text: entry.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                objectName: "stationPickerSubtitle"
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: entry.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                opacity: 0.75
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
