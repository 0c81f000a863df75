import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A heading inside the place tree ("Other places") with its station count.
RowLayout {
    property string label
    property var stationCount: 0
    property int depth: 0

    objectName: "sectionHeading"
    spacing: 8
    Item { implicitWidth: parent.depth * 20 + 16 - parent.spacing; implicitHeight: 1 }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        text: parent.label
        textFormat: Text.PlainText
        font.family: Neu.theme.text.titleMedium.font.family
        font.pixelSize: Neu.theme.text.titleMedium.font.pixelSize
        font.bold: true
    }
    Label {
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        Layout.rightMargin: 16
        text: parent.stationCount
    }
}
