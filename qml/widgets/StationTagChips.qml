import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A station's tags as chips; each opens the stations of its tag.
Flow {
    id: root

    property var tags: []
    property int maximum: -1
    property bool centred: false
    property var navigator: null
    property var container: null

    readonly property var shownTags: maximum >= 0 ? tags.slice(0, maximum) : tags

    spacing: 6
    layoutDirection: Qt.LeftToRight
    // Centring a Flow: pad it by half of what its runs leave free (one run is the common case).
    leftPadding: centred ? Math.max(0, (width - childrenRect.width) / 2) : 0

    Repeater {
        model: root.shownTags
        delegate: Button {
            id: chip
            required property string modelData
            objectName: "tagChip"
            flat: true
            topInset: 0
            bottomInset: 0
            // A compact chip, with room between its label and its outline.
            horizontalPadding: 10
            verticalPadding: 4
            font.pixelSize: 12
            contentItem: Label {
                text: parent.modelData
                textFormat: Text.PlainText
                font: parent.font
            }
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: palette.windowText
            }
            HoverTip { id: hoverTip; control: chip }
            ToolTip.visible: hoverTip.show
            ToolTip.text: "Stations tagged \u201C" + modelData + "\u201D"
            onClicked: if (root.navigator)
                root.navigator.push("StationCollectionScreen",
                                    { title: modelData, sourceKind: "tag", sourceKey: modelData })
        }
    }
}
