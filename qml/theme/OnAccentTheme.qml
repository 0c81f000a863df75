import QtQuick
import QtQuick.Controls.Material
import Wavorly.Core

// Re-themes what it holds for an accent-coloured surface: ink becomes onAccent and paper the accent, so
// text, icons, boxes and field outlines inside draw in the on-accent colours.
Item {
    readonly property var colors: Neu.onAccent

    Material.foreground: colors.ink
    Material.background: colors.paper
    Material.accent: colors.ink
}
