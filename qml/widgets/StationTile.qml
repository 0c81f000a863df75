import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly.Core

// One station in a list: image, name ("Your station" for the user's own), place, and play or stop.
// A tap on the row opens the station. In a list view the list is one Tab stop, its current row: Enter
// opens the station, Space plays or stops it.
ItemDelegate {
    id: root

    required property var station
    // The list the row is shown in: playback's skip context.
    property var context: []
    // Place names already on screen; null: the subtitle is the country.
    property var omitNames: null
    property var container: null
    property var navigator: null
    // The keys (ListKeys) of a list that is no list view, a tree's: the row is a stop while its current.
    property var listKeys: null
    readonly property bool listRow: listKeys !== null
    readonly property bool inList: ListView.view !== null || listKeys !== null

    objectName: "stationTile"
    background: RowBackground {}
    // A row is a stop of the Tab order, so Enter can open it as a click does; in a list view only the
    // current row is (ListKeys).
    focusPolicy: (listKeys ? listKeys.currentRow === root : !ListView.view || ListView.isCurrentItem) || activeFocus
                 ? Qt.StrongFocus : Qt.NoFocus
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat && !rowState.loading)
            rowState.press(root.context)
    }
    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 8
    leftPadding: 16
    rightPadding: 8

    StationRowState {
        id: rowState
        audio: root.container && root.container.audioPlayer ? root.container.audioPlayer : null
        station: root.station
        omitNames: root.omitNames
    }

    onClicked: if (navigator)
        navigator.push("StationDetailScreen", { station: root.station, context: root.context })

    contentItem: RowLayout {
        spacing: 12

        StationFavicon {
            url: rowState.station.favicon
            size: 40
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "stationName"
                    // Its own width and no more, so the icon follows the name; rounded up, because the
                    // layout snaps to whole pixels and a fraction less than the text's width elides it.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: rowState.station.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Neu.familyFor(text, Neu.theme.fontFamily)
                    font.weight: Font.DemiBold
                }
                Icon {
                    objectName: "yourStation"
                    visible: rowState.ownStation
                    // Only loaded for the rows that show it.
                    iconName: visible ? "person" : ""
                    size: 14
                    color: Neu.colors.tokens.accent
                    ToolTip.visible: ownHover.hovered
                    ToolTip.text: "Your station"
                    HoverHandler { id: ownHover }
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "stationSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: rowState.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: 0.75
                font.pixelSize: 12
            }
        }
        // Made while the station starts only: a list makes many rows and starts few.
        Loader {
            active: rowState.loading
            visible: active
            sourceComponent: BusyIndicator {
                objectName: "stationLoading"
                running: true
                implicitWidth: 24
                implicitHeight: 24
                padding: 0
            }
        }
        IconButton {
            objectName: "stationPlay"
            visible: !rowState.loading
            iconName: rowState.playing ? "stop" : "play_arrow"
            tip: rowState.playing ? "Stop" : "Play"
            // In a list, Space on the row does it from the keys.
            focusPolicy: root.inList ? Qt.NoFocus : Qt.StrongFocus
            onClicked: rowState.press(root.context)
        }
    }
}
