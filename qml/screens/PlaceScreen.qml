import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One place of the catalogue: a country or region as a tree of its regions and cities that unfold in
// place, or, for a place without a tree, its station list.
Page {
    id: root

    property var container: null
    property var navigator: null
    required property var place
    property var parentNames: []

    objectName: "placeScreen"

    PlaceScreenModel {
        id: placeModel
        place: root.place
        title: root.title
        parentNames: root.parentNames
        level: levelWatch ? levelWatch.entry : null
        property FamilyWatch levelWatch: null
    }
    Component.onCompleted: {
        if (root.container && placeModel.needsLevel)
            placeModel.levelWatch = root.container.catalogue.watchPlaces(root.place, root)
    }

    header: ScreenBar {
        title: placeModel.screenTitle
        subtitle: placeModel.subtitle
        navigator: root.navigator
    }

    BusyIndicator {
        objectName: "placeLoading"
        anchors.centerIn: parent
        visible: placeModel.mode === "loading"
        running: visible
    }
    Label {
        objectName: "placeError"
        anchors.centerIn: parent
        visible: placeModel.mode === "error"
        text: "Error: " + placeModel.errorText
        textFormat: Text.PlainText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: placeModel.mode === "tree" || placeModel.mode === "collection"

        Loader {
            objectName: "placeBody"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: placeModel.mode === "tree" ? tree : placeModel.mode === "collection" ? collection : null
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    Component {
        id: collection
        StationSourceList {
            container: root.container
            navigator: root.navigator
            sourceKind: "place"
            sourceKey: root.place
            omitNames: placeModel.omitNames
        }
    }

    Component {
        id: tree
        ColumnLayout {
            spacing: 0

            ItemDelegate {
                objectName: "allStationsRow"
                background: RowBackground {}
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 12
                    Icon { objectName: "allStationsIcon"; iconName: "radio" }
                    Label {
                        Layout.fillWidth: true
                        text: "All stations in " + placeModel.displayName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: Font.DemiBold
                    }
                    Label { text: placeModel.stationCount }
                }
                onClicked: root.navigator.push("StationCollectionScreen", {
                    title: placeModel.displayName, subtitle: placeModel.trailText, omitNames: placeModel.trail,
                    sourceKind: "place", sourceKey: root.place })
            }
            MenuSeparator { Layout.fillWidth: true; padding: 0 }

            // Outside the list below, which is swapped when the filter hides the other stations: the
            // field keeps its text and focus while the user types.
            ListFilterField {
                objectName: "placeFilter"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                visible: placeModel.showFilter
                hintText: "Filter"
                text: placeModel.filterText
                onTextEdited: text => placeModel.filterText = text
            }

            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: placeModel.showOther ? treeWithOther : plainTree
            }
        }
    }

    // One tile per child: the leading part of both kinds of tree list.
    Component {
        id: childTiles
        Column {
            id: tiles
            objectName: "placeTree"
            width: parent ? parent.width : 0
            // The tree is one stop of the Tab order, its current row; the arrows walk its rows as they
            // show, the unfolded places' included.
            ListKeys { id: treeKeys; view: tiles; nested: true }
            Repeater {
                model: placeModel.visibleChildren
                delegate: ExpandableTile {
                    required property var modelData
                    width: parent ? parent.width : 0
                    objectName: "placeChild_" + modelData.key
                    title: modelData.name
                    subtitle: modelData.subtitle
                    stationCount: modelData.stationCount
                    depth: 0
                    keys: treeKeys
                    expanded: placeModel.expandedKey === modelData.key
                    onToggled: placeModel.toggle(modelData.key)
                    body: modelData.isRegion ? regionBody : cityBody
                    property var regionPlace: placeModel.childRegion(modelData.code)
                    property var cityPlace: placeModel.childCity(modelData.city)
                    Component {
                        id: regionBody
                        RegionBody {
                            container: root.container
                            navigator: root.navigator
                            place: regionPlace
                            name: modelData.name
                            namesAbove: placeModel.trail
                            depth: 1
                            keys: treeKeys
                        }
                    }
                    Component {
                        id: cityBody
                        InlineStations {
                            container: root.container
                            navigator: root.navigator
                            place: cityPlace
                            omitNames: placeModel.trail.concat([modelData.name])
                            depth: 1
                            keys: treeKeys
                        }
                    }
                }
            }
        }
    }

    Component {
        id: plainTree
        Flickable {
            id: plainFlick
            clip: true
            contentHeight: plainColumn.height
            ScrollBar.vertical: ScrollBar {}
            // Tab walks rows below the fold and into unfolded places.
            KeepFocusInView { flickable: plainFlick }
            Loader {
                id: plainColumn
                width: parent.width
                sourceComponent: childTiles
            }
        }
    }

    Component {
        id: treeWithOther
        StationSourceList {
            container: root.container
            navigator: root.navigator
            sourceKind: "place"
            sourceKey: placeModel.otherPlace
            omitNames: placeModel.trail
            emptyText: "Nothing here"
            leading: [childTiles]
            aboveItems: Component {
                SectionHeading {
                    label: placeModel.otherLabel
                    stationCount: placeModel.otherCount
                    depth: 0
                }
            }
        }
    }
}
