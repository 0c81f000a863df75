import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Wavorly.Core

// A tool bar raised above the page, with Material's shadow. Material draws it through a layer with a
// shader effect, which the software renderer leaves blank, so there the bar is flat and a soft edge
// below it stands in for the shadow.
ToolBar {
    id: root

    Material.elevation: 4

    background: Rectangle {
        implicitHeight: 48
        color: root.Material.toolBarColor

        layer.enabled: !SceneRenderer.software && root.Material.elevation > 0
        layer.effect: ElevationEffect {
            elevation: root.Material.elevation
            fullWidth: true
        }

        Rectangle {
            objectName: "barEdgeShadow"
            visible: SceneRenderer.software
            y: parent.height
            width: parent.width
            height: 6
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.22) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
}
