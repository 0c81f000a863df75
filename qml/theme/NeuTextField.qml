import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// A text field with the theme's outline border: ink, thicker when focused, the error colour on error.
// Inside OnAccentTheme the outline and text follow the on-accent colours.
TextField {
    id: root

    property bool error: false
    readonly property var style: Neu.theme.input
    readonly property color ink: Material.foreground

    implicitHeight: 48
    leftPadding: 12
    rightPadding: 12
    color: ink
    placeholderTextColor: Qt.rgba(ink.r, ink.g, ink.b, 140 / 255)
    font: Neu.theme.text.bodyLarge.font

    background: Rectangle {
        color: "transparent"
        radius: root.style.radius
        border.color: root.error ? root.style.errorBorder.color : root.ink
        border.width: root.error ? (root.activeFocus ? root.style.focusedErrorBorder.width : root.style.errorBorder.width)
                                 : (root.activeFocus ? root.style.focusedBorder.width : root.style.enabledBorder.width)
    }
}
