import QtQuick

// Tab between the rows of a list goes by index: the list makes rows as they scroll into view and drops
// those far out of it, and Qt's Tab order follows the order items were made in, so a row made again on
// the way back up would come out of turn. Controls inside a row keep their own order; the header's
// stops come before the first row and the footer's after the last. A focused control that is a Tab stop
// moves the focus on Tab itself, before the key could reach the list, so the keys are handed over:
// by the rows' stops,
//     Keys.onTabPressed: event => rows.tab(event, stop)
//     Keys.onBacktabPressed: event => rows.tab(event, stop)
// or for the whole list, Tab into it from outside included, by a filter on its window:
//     TabKeyFilter { item: list; onTabPressed: (forward, focused) => accepted = rows.step(forward, focused) }
QtObject {
    required property ListView view

    // Shift+Tab comes as a Tab with Shift from some keyboards and as a Backtab from others.
    function tab(event: KeyEvent, focused: Item): void {
        event.accepted = step(event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier), focused)
    }

    // Moves the focus one stop on and says so; false leaves the move to Qt's own order.
    function step(forward: bool, focused: Item): bool {
        if (!focused)
            return false
        const part = partHolding(focused)
        const candidate = focused.nextItemInFocusChain(forward)
        const header = view.headerItem, footer = view.footerItem
        let next = null
        if (!part) {
            // Into the list from outside: its first stop, or its last one going back.
            if (!candidate || !partHolding(candidate))
                return false
            next = forward ? stopIn(header, true) || rowStop(0, true) || stopIn(footer, true)
                           : stopIn(footer, false) || rowStop(view.count - 1, false) || stopIn(header, false)
        } else if (candidate && candidate !== focused && partHolding(candidate) === part) {
            // Inside a row, the header or the footer, Qt's own order holds.
            return false
        } else if (part === header) {
            next = forward ? rowStop(0, true) || stopIn(footer, true) : null
        } else if (part === footer) {
            next = forward ? null : rowStop(view.count - 1, false) || stopIn(header, false)
        } else {
            const index = view.indexAt(part.x + 1, part.y + 1)
            if (index < 0)
                return false
            next = forward ? rowStop(index + 1, true) || stopIn(footer, true)
                           : rowStop(index - 1, false) || stopIn(header, false)
        }
        // Past either end, out of the list.
        return give(next || (part ? outside(focused, forward) : null), forward)
    }

    function give(stop: Item, forward: bool): bool {
        if (!stop)
            return false
        stop.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return true
    }
    // The header, the footer or the row that `item` lies in.
    function partHolding(item: Item): Item {
        let at = item
        while (at && at.parent !== view.contentItem)
            at = at.parent
        return at
    }
    function lies(item: Item, inside: Item): bool {
        for (let at = item; at; at = at.parent)
            if (at === inside)
                return true
        return false
    }
    // The first Tab stop of `part` (itself included), or its last one.
    function stopIn(part: Item, first: bool): Item {
        if (!part || !part.visible)
            return null
        let found = part.activeFocusOnTab && part.enabled ? part : null
        if (found && first)
            return found
        let at = part.nextItemInFocusChain(true)
        for (let i = 0; at && at !== part && i < 200 && lies(at, part); i++) {
            found = at
            if (first)
                break
            at = at.nextItemInFocusChain(true)
        }
        return found
    }
    // The stop of the nearest row from `index` on (or back) that has one, scrolled into view and made if
    // need be; rows without stops are passed over, a few dozen at most.
    function rowStop(index: int, forward: bool): Item {
        const y = view.contentY
        for (let i = index, n = 0; i >= 0 && i < view.count && n < 50; i += forward ? 1 : -1, n++) {
            let row = view.itemAtIndex(i)
            if (!row) {
                view.positionViewAtIndex(i, ListView.Contain)
                row = view.itemAtIndex(i)
            }
            const stop = stopIn(row, forward)
            if (stop) {
                view.positionViewAtIndex(i, ListView.Contain)
                return stop
            }
        }
        if (view.contentY !== y)
            view.contentY = y
        return null
    }
    // The first stop past the list, before it going back: Qt's order once it is out of the list's items.
    function outside(focused: Item, forward: bool): Item {
        let out = focused.nextItemInFocusChain(forward)
        for (let i = 0; out && out !== focused && i < 500 && lies(out, view.contentItem); i++)
            out = out.nextItemInFocusChain(forward)
        return out && out !== focused ? out : null
    }
}
