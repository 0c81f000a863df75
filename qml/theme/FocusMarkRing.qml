import QtQuick
import Wavorly.Core

// The keys' mark, the one look of every focused control: a thick ink ring held off the control by a
// gap of paper, with a paper edge outside, so it stands out from an ink outline, an accent fill and
// the surface around alike. It fills what holds it; what it marks lies `outset` inside its edges.
Item {
    id: root

    // Where the marked box lies, measured in from this item's edges, and that box's corner radius.
    readonly property real outset: halo + band + gap
    property real boxRadius: 4
    readonly property real halo: 2
    readonly property real band: 3
    readonly property real gap: 2

    Rectangle {
        anchors.fill: parent
        radius: root.boxRadius + root.outset
        color: "transparent"
        border.width: root.halo
        border.color: Neu.colors.paper
        Rectangle {
            anchors.fill: parent
            anchors.margins: root.halo
            radius: root.boxRadius + root.band + root.gap
            color: "transparent"
            border.width: root.band
            border.color: Neu.colors.ink
            Rectangle {
                anchors.fill: parent
                anchors.margins: root.band
                radius: root.boxRadius + root.gap
                color: "transparent"
                border.width: root.gap
                border.color: Neu.colors.paper
            }
        }
    }
}
