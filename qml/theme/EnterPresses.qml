import QtQuick

// Enter and Return press the focused button or list row as Space does; Qt's buttons take Space only.
// An item whose controls should take them hands its keys over:
//     Keys.onReturnPressed: event => presses.press(event, Window.activeFocusItem)
// (also for Enter). Popups need it of their own: their keys never pass through the screens.
QtObject {
    // Every button (AbstractButton) has toggle() and autoRepeat; `instanceof` misses the QML-made ones.
    function press(event: KeyEvent, target: Item): void {
        const button = target && typeof target.toggle === "function" && target.autoRepeat !== undefined
        if (event.isAutoRepeat || !button || !target.enabled) {
            event.accepted = false
            return
        }
        if (target.checkable && !(target.autoExclusive && target.checked))
            target.toggle()
        target.clicked()
    }
}
