import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Templates as T
import Wavorly.Core

// A drawer's panel as Material draws it, with its elevation shadow. Material draws the panel through a
// layer with a shader effect, which the software renderer cannot draw (the panel is missing there), so
// under it the panel is plain and a soft edge on the open side stands in for the shadow.
Rectangle {
    id: root

    required property T.Drawer drawer
    readonly property bool horizontal: drawer.edge === Qt.LeftEdge || drawer.edge === Qt.RightEdge
    // The shadow falls away from the screen edge the drawer comes from.
    readonly property bool shadowForward: drawer.edge === Qt.LeftEdge || drawer.edge === Qt.TopEdge

    objectName: "drawerPanel"
    color: drawer.Material.dialogColor

    Rectangle {
        width: root.horizontal ? 1 : parent.width
        height: root.horizontal ? parent.height : 1
        x: root.drawer.edge === Qt.LeftEdge ? parent.width - 1 : 0
        y: root.drawer.edge === Qt.TopEdge ? parent.height - 1 : 0
        visible: !root.drawer.dim && root.drawer.Material.elevation === 0
        color: root.drawer.Material.dividerColor
    }

    layer.enabled: !SceneRenderer.software && drawer.position > 0
    layer.effect: ElevationEffect {
        elevation: root.drawer.Material.elevation
        fullHeight: true
    }

    Rectangle {
        objectName: "drawerEdgeShadow"
        readonly property real depth: 10
        visible: SceneRenderer.software && root.drawer.Material.elevation > 0
        width: root.horizontal ? depth : parent.width
        height: root.horizontal ? parent.height : depth
        x: !root.horizontal ? 0 : root.shadowForward ? parent.width : -depth
        y: root.horizontal ? 0 : root.shadowForward ? parent.height : -depth
        gradient: Gradient {
            orientation: root.horizontal ? Gradient.Horizontal : Gradient.Vertical
            GradientStop { position: 0; color: root.shadowForward ? Qt.rgba(0, 0, 0, 0.22) : "transparent" }
            GradientStop { position: 1; color: root.shadowForward ? "transparent" : Qt.rgba(0, 0, 0, 0.22) }
        }
    }
}
