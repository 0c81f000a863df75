import QtQuick
import QtQuick.Controls

// A text area among a form's fields: Tab and Shift+Tab move on to the next or the last control, as
// everywhere else, instead of typing a tab; Enter still starts a new line.
TextArea {
    id: root

    function moveOn(event: KeyEvent, forward: bool): void {
        const next = root.nextItemInFocusChain(forward)
        if (next && next !== root)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }
    // Shift+Tab comes as a Tab with Shift from some keyboards and as a Backtab from others.
    Keys.onTabPressed: event => moveOn(event, !(event.modifiers & Qt.ShiftModifier))
    Keys.onBacktabPressed: event => moveOn(event, false)
}
