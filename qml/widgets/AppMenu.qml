import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A menu whose surface and entries draw under either renderer: its entries are AppMenuItems.
// Modal without a veil, as desktop menus are: a press beside it only closes it, and never reaches the
// row or button beneath (a press that went through would play the row it lands on).
Menu {
    id: root

    // While it fades out it holds no keys: a popup that shows modal, or closes on Escape, blocks every
    // shortcut of the window, so the screen an entry opened would miss Escape and Alt+Left until then.
    // It lets go once the event that closed it is over: the press beside it that closed it still stops
    // at the menu and never reaches the row beneath.
    property bool _closing: false
    onAboutToShow: _closing = false
    onAboutToHide: Qt.callLater(() => { if (!root.opened) root._closing = true })
    modal: !_closing
    closePolicy: _closing ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    dim: false
    delegate: AppMenuItem {}

    background: PopupSurface {
        popup: root
        implicitWidth: 200
        implicitHeight: root.Material.menuItemHeight
        radius: 3
    }
}
