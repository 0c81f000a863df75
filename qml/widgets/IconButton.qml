import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// A tool button that shows an icon of the set, its tooltip as its accessible name.
ToolButton {
    id: root

    property string iconName
    property string tip
    property color iconColor: Neu.colors.ink

    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        Icon {
            anchors.centerIn: parent
            iconName: root.iconName
            color: root.iconColor
            opacity: root.enabled ? 1 : 0.4
        }
    }
}
