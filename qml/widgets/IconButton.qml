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

    // A press spends the tip until the pointer leaves, and a button no longer shown has none: what the
    // button opens (a menu, a dialog, another screen over this one) takes the pointer's hover with it,
    // and the tip stayed up over it.
    property bool _tipSpent: false
    onPressed: _tipSpent = true
    onHoveredChanged: if (!hovered) _tipSpent = false

    Accessible.name: text.length > 0 ? text : tip
    ToolTip.visible: hovered && visible && !_tipSpent && tip.length > 0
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
