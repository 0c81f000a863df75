import QtQuick
import QtQuick.Controls.Material
import Wavorly.Core

// The standard box: a fill (paper by default), an ink border, rounded corners and a hard ink shadow
// offset right and down. Ink and paper come from the surrounding theme, so a box inside OnAccentTheme
// draws in the on-accent colours.
Item {
    id: root

    property color color: Material.background
    property real radius: Neu.colors.tokens.radius
    property real offset: Neu.colors.tokens.shadowOffset
    property real borderWidth: Neu.colors.tokens.borderWidth
    readonly property color ink: Material.foreground
    default property alias content: box.data

    Rectangle {
        objectName: "neuBoxShadow"
        x: root.offset
        y: root.offset
        width: root.width
        height: root.height
        radius: root.radius
        color: root.ink
    }
    Rectangle {
        id: box
        objectName: "neuBoxFill"
        anchors.fill: parent
        radius: root.radius
        color: root.color
        border.color: root.ink
        border.width: root.borderWidth
    }
}
