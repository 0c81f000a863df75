import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// The app-bar title of the catalogue screens: the title, and a smaller second line when there is one.
ColumnLayout {
    id: root

    property string title
    property string subtitle
    readonly property var style: Neu.theme.appBar

    spacing: 0

    Label {
        objectName: "placeTitle"
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Neu.fontFor(text, root.style.title.font)
        color: root.style.title.color
    }
    Label {
        objectName: "placeSubtitle"
        Layout.fillWidth: true
        visible: root.subtitle.length > 0
        text: root.subtitle
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: root.style.title.font.family
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: root.style.title.color
    }
}
