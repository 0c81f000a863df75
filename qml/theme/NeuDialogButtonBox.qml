import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// The buttons of a dialog. Material writes them in the accent colour, which is unreadable yellow on a
// light dialog; the theme's ink reads in both themes.
DialogButtonBox {
    Material.foreground: Neu.colors.ink
}
