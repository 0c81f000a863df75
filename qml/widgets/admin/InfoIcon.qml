import QtQuick
import QtQuick.Controls.Material
import Wavorly.Core

// An info icon drawn, not taken from a font: a filled disc with the letter cut out of it, or a ring.
Rectangle {
    id: root

    property bool filled: true
    property color ink: Material.foreground
    // The letter's colour on the filled disc: the surface the icon sits on.
    property color hole: Neu.colors.paper

    implicitWidth: 20
    implicitHeight: 20
    radius: width / 2
    color: filled ? ink : "transparent"
    border.color: ink
    border.width: filled ? 0 : 1.6

    Text {
        anchors.centerIn: parent
        text: "i"
        font.family: "DejaVu Serif"
        font.bold: true
        font.pixelSize: root.height * 0.66
        color: root.filled ? root.hole : root.ink
    }
}
