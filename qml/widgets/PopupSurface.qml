import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Wavorly.Core

// The surface of a dialog, a menu or a pop-up, as Material draws it: its colour and its elevation shadow.
// Material draws the surface through a layer with a shader effect, which the software renderer cannot
// draw (the surface is missing there and what lies behind shows through), so under it the surface is
// plain, with a thin edge where the shadow would be. The renderer is fixed for the run.
Rectangle {
    id: root

    required property T.Popup popup

    objectName: "popupSurface"
    radius: 2
    color: popup.Material.dialogColor
    border.width: SceneRenderer.software ? 1 : 0
    // Opaque: over a dimmed window a see-through edge would read as the dimming.
    border.color: Qt.tint(color, popup.Material.dividerColor)

    layer.enabled: !SceneRenderer.software && popup.Material.elevation > 0
    layer.effect: ElevationEffect {
        elevation: root.popup.Material.elevation
    }
}
