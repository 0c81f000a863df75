import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A menu entry whose hover and press stay inside it under either renderer (see RowBackground).
MenuItem {
    id: root

    background: RowBackground {
        implicitWidth: 200
        implicitHeight: root.Material.menuItemHeight
        active: root.down || root.highlighted
    }
}
