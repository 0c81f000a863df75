import QtQuick

// Tab between the rows of a list goes by index: the list makes rows as they scroll into view and drops
// those far out of it, and Qt's Tab order follows the order items were made in, so a row made again on
// the way back up would come out of turn. Controls inside a row keep their own order. A focused
// control that is a Tab stop moves the focus on Tab itself, before the key could reach the list, so
// the rows' stops hand over their keys:
//     Keys.onTabPressed: event => rows.tab(event, stop)
//     Keys.onBacktabPressed: event => rows.tab(event, stop)
QtObject {
    required property ListView view

    // Shift+Tab comes as a Tab with Shift from some keyboards and as a Backtab from others.
    function tab(event: KeyEvent, focused: Item): void {
        move(event, event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier), focused)
    }

    function rowHolding(item: Item): Item {
        let at = item
        while (at && at.parent !== view.contentItem)
            at = at.parent
        return at === view.headerItem || at === view.footerItem ? null : at
    }
    function lastStopIn(row: Item): Item {
        let last = row
        for (let at = row.nextItemInFocusChain(true), i = 0; at && i < 20 && rowHolding(at) === row; i++) {
            last = at
            at = at.nextItemInFocusChain(true)
        }
        return last
    }
    function move(event: KeyEvent, forward: bool, focused: Item): void {
        event.accepted = false
        const row = focused ? rowHolding(focused) : null
        if (!row)
            return
        const candidate = focused.nextItemInFocusChain(forward)
        if (candidate && candidate !== focused && rowHolding(candidate) === row)
            return
        const index = view.indexAt(row.x + 1, row.y + 1)
        const next = index + (forward ? 1 : -1)
        if (index < 0)
            return
        if (next < 0 || next >= view.count) {
            // Past either end the focus leaves the rows, though the chain may lead into a row made again.
            let out = candidate
            for (let i = 0; out && out !== focused && i < 500 && rowHolding(out) !== null; i++)
                out = out.nextItemInFocusChain(forward)
            if (out && out !== focused && out !== candidate) {
                out.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                event.accepted = true
            }
            return
        }
        view.positionViewAtIndex(next, ListView.Contain)
        const target = view.itemAtIndex(next)
        if (!target)
            return
        let stop = forward ? target : lastStopIn(target)
        if (!stop.activeFocusOnTab) {
            const inside = target.nextItemInFocusChain(true)
            if (!inside || rowHolding(inside) !== target)
                return
            stop = inside
        }
        stop.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }
}
