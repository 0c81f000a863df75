import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// The buttons of a dialog. Material writes them in the accent colour, which is unreadable yellow on a
// light dialog; the theme's ink reads in both themes. Enter presses the focused button, as on screens.
DialogButtonBox {
    Material.foreground: Neu.colors.ink
    // On the dialog's own surface, so the surface's edge shows beside the buttons too.
    background: Item { implicitHeight: Material.dialogButtonBoxHeight }
    EnterPresses { id: presses }
    Keys.onReturnPressed: event => presses.press(event, Window.activeFocusItem)
    Keys.onEnterPressed: event => presses.press(event, Window.activeFocusItem)
}
