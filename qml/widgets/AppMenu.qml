import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A menu whose surface and entries draw under either renderer: its entries are AppMenuItems.
// Modal without a veil, as desktop menus are: a press beside it only closes it, and never reaches the
// row or button beneath (a press that went through would play the row it lands on).
Menu {
    id: root

    // Closing, it fades out modal no more: the screen an entry opened takes its keys (Escape, Alt+Left)
    // at once, not once the fade has ended.
    property bool _closing: false
    onAboutToShow: _closing = false
    onAboutToHide: _closing = true
    modal: !_closing
    dim: false
    delegate: AppMenuItem {}

    background: PopupSurface {
        popup: root
        implicitWidth: 200
        implicitHeight: root.Material.menuItemHeight
        radius: 3
    }
}
