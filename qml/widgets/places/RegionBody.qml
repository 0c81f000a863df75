import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A region unfolded inside the place tree: its cities (one unfolded at a time) and its other stations,
// or its stations directly when it has nothing to choose from.
Column {
    id: root

    property var container: null
    property var navigator: null
    property var place
    property string name
    property var namesAbove: []
    property int depth: 1
    // The tree's keys (ListKeys), handed to the rows.
    property var keys: null
    readonly property var omitNames: namesAbove.concat([name])

    objectName: "regionBody"
    width: parent ? parent.width : 0

    PlaceScreenModel {
        id: regionModel
        place: root.place
        title: root.name
        parentNames: root.namesAbove
        level: levelWatch ? levelWatch.entry : null
        property FamilyWatch levelWatch: null
    }
    Component.onCompleted: if (root.container) regionModel.levelWatch = root.container.catalogue.watchPlaces(root.place, root)

    BusyIndicator {
        visible: regionModel.mode === "loading"
        running: visible
        width: 44
        height: 44
        padding: 12
        x: root.depth * 20 + 16
    }
    InlineNote {
        width: root.width
        depth: root.depth
        visible: regionModel.mode === "error"
        text: "Error: " + regionModel.errorText
    }
    Loader {
        width: root.width
        active: regionModel.mode === "collection"
        sourceComponent: InlineStations {
            container: root.container
            navigator: root.navigator
            place: root.place
            omitNames: root.omitNames
            depth: root.depth
            keys: root.keys
        }
    }
    Column {
        width: root.width
        visible: regionModel.mode === "tree"

        ItemDelegate {
            id: allStations
            readonly property bool listRow: true
            objectName: "regionAllStations"
            background: RowBackground {}
            focusPolicy: !root.keys || root.keys.currentRow === allStations || activeFocus ? Qt.StrongFocus : Qt.NoFocus
            width: parent.width
            leftPadding: root.depth * 20 + 16
            contentItem: RowLayout {
                spacing: 12
                Icon { iconName: "radio" }
                Label {
                    Layout.fillWidth: true
                    text: "All stations in " + root.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label { text: regionModel.stationCount }
            }
            onClicked: root.navigator.push("StationCollectionScreen", {
                title: root.name, subtitle: root.namesAbove.join(" \u203A "), omitNames: root.omitNames,
                sourceKind: "place", sourceKey: root.place })
        }
        Repeater {
            model: regionModel.mode === "tree" ? regionModel.visibleChildren : []
            delegate: ExpandableTile {
                required property var modelData
                property var cityPlace: regionModel.childCity(modelData.city)
                objectName: "cityChild_" + modelData.key
                width: parent ? parent.width : 0
                title: modelData.name
                stationCount: modelData.stationCount
                depth: root.depth
                keys: root.keys
                expanded: regionModel.expandedKey === modelData.city
                onToggled: regionModel.toggle(modelData.city)
                body: Component {
                    InlineStations {
                        container: root.container
                        navigator: root.navigator
                        place: cityPlace
                        omitNames: root.omitNames.concat([modelData.name])
                        depth: root.depth + 1
                        keys: root.keys
                    }
                }
            }
        }
        SectionHeading {
            width: parent.width
            visible: regionModel.otherCount > 0
            label: "Other"
            stationCount: regionModel.otherCount
            depth: root.depth
        }
        Loader {
            width: parent.width
            active: regionModel.mode === "tree" && regionModel.otherCount > 0
            sourceComponent: InlineStations {
                container: root.container
                navigator: root.navigator
                place: regionModel.otherPlace
                omitNames: root.omitNames
                depth: root.depth
                keys: root.keys
            }
        }
    }
}
