import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly

// A tool button that shows one icon of the set. Its text is not drawn: it stays the accessible name, and
// a tip (when given) shows on hover.
ToolButton {
    background: ToolButtonSurface {}
    id: root

    property string iconName
    property real iconSize: 24
    property color iconColor: Material.foreground
    property bool iconMirror: false
    property string tip

    Accessible.name: text.length > 0 ? text : tip
    HoverTip { id: hoverTip; control: root }
    ToolTip.visible: hoverTip.show && tip.length > 0
    ToolTip.text: tip
    contentItem: Item {
        implicitWidth: root.iconSize
        implicitHeight: root.iconSize
        Icon {
            anchors.centerIn: parent
            iconName: root.iconName
            size: root.iconSize
            color: root.iconColor
            mirror: root.iconMirror
            opacity: root.enabled ? 1 : 0.4
        }
    }
}
