import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A link to the station's website (http or https only); nothing at all without one.
AbstractButton {
    id: root

    required property var station
    property font textFont: Neu.theme.text.bodySmall.font
    readonly property real textSize: textFont.pixelSize > 0 ? textFont.pixelSize : 12

    StationRowState { id: rowState; station: root.station }

    objectName: "homepageLink"
    readonly property bool hasLink: rowState.homepageUrl.length > 0

    visible: hasLink
    // A bare AbstractButton has no size of its own: take the content's, or the next line is drawn over
    // the link. Not tied to visible, which is also false while an ancestor is hidden.
    implicitWidth: hasLink ? implicitContentWidth + leftPadding + rightPadding : 0
    implicitHeight: hasLink ? implicitContentHeight + topPadding + bottomPadding : 0
    padding: 0
    hoverEnabled: true
    onClicked: rowState.openHomepage()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: RowLayout {
        spacing: 4
        Icon {
            objectName: "homepageIcon"
            iconName: "open_in_new"
            size: root.textSize + 2
        }
        Label {
            objectName: "homepageLabel"
            Layout.fillWidth: true
            text: rowState.homepageLabel
            textFormat: Text.PlainText
            font.family: root.textFont.family
            font.pixelSize: root.textSize
            font.underline: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
