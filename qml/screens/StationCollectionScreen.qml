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
    // Which list: StationSourceList's kind and key.
    property string sourceKind
    property var sourceKey

    objectName: "stationCollectionScreen"

    header: ScreenBar {
        title: root.title
        subtitle: root.subtitle
        navigator: root.navigator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        StationSourceList {
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            container: root.container
            navigator: root.navigator
            sourceKind: root.sourceKind
            sourceKey: root.sourceKey
            omitNames: root.omitNames
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }
}
