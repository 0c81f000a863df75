import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A menu whose surface and entries draw under either renderer: its entries are AppMenuItems.
Menu {
    id: root

    delegate: AppMenuItem {}

    background: PopupSurface {
        popup: root
        implicitWidth: 200
        implicitHeight: root.Material.menuItemHeight
        radius: 3
    }
}
