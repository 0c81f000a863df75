import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A plain paged station list with a title: opened from places, the browse lists and tag chips.
Page {
    id: root

    property var container: null
    property var navigator: null
    property string subtitle
    property var omitNames: null
    // Which list: StationSource's kind and key.
    property string sourceKind
    property var sourceKey

    objectName: "stationCollectionScreen"

    StationSource {
        id: source
        catalogue: root.container ? root.container.catalogue : null
        kind: root.sourceKind
        key: root.sourceKey
    }

    header: ScreenBar {
        title: root.title
        subtitle: root.subtitle
        navigator: root.navigator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PagedStationList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: source.controller
            container: root.container
            navigator: root.navigator
            omitNames: root.omitNames
            emptyText: "No stations found"
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }
}
