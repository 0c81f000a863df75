import QtQuick
import Wavorly.Core

// A list is one stop of the Tab order, as the toolkit's list views are: its current row. Up and Down
// (Home, End and the page keys too) move the current row and the focus with it; Tab leaves the list for
// the control after it, Shift+Tab for the one before, and Tab back in lands on the row that was current.
// The header's and the footer's own stops stay where they are, before and after the rows.
// `view` is a ListView, or an item whose children are the rows (a Column over a Repeater). A row is a
// stop only while it is current:
//     focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus        (in a ListView)
//     focusPolicy: index === keys.currentIndex || activeFocus ? Qt.StrongFocus : Qt.NoFocus  (elsewhere)
// and the controls inside a row are no stops of their own: the row's keys reach them.
// With `nested`, the rows lie anywhere inside `view` (a tree that unfolds in place): each is an item with
// `listRow: true`, taken in the order they show, and a row is a stop while it is `currentRow`:
//     focusPolicy: keys.currentRow === row || activeFocus ? Qt.StrongFocus : Qt.NoFocus
QtObject {
    id: root

    // Null: no list, and no keys taken.
    required property Item view
    // The current row of a list that is no ListView.
    property int currentIndex: 0
    property bool nested: false
    // The current row itself, of a nested list: rows unfolding above it move its index.
    property Item currentRow: null
    // Folded away with its place: another row becomes the stop.
    onCurrentRowChanged: if (nested && !currentRow) keeper.restart()

    readonly property bool isListView: view !== null && view.itemAtIndex !== undefined

    property TabKeyFilter filter: TabKeyFilter {
        item: root.view
        moveKeys: true
        onTabPressed: (forward, focused) => accepted = root.tab(forward, focused)
        onMoveKeyPressed: (key, focused) => accepted = root.move(key, focused)
        onFocusEntered: (focused, previous) => root.follow(focused, previous)
    }

    // A list filled afresh has no current row, or one without a stop (a heading): then nothing of it
    // is in the Tab order. The first row that has one is current then; rows not made yet wait.
    function keepCurrent(): void {
        if (!view || !view.visible)
            return
        const index = current()
        const n = count()
        if (n === 0 || (index >= 0 && index < n && (!isListView || view.itemAtIndex(index)) && rowStop(rowAt(index))
                        && (!nested || currentRow === rowAt(index))))
            return
        for (let i = Math.max(0, Math.min(n - 1, index)), tries = 0; i < n && tries < 50; i++, tries++) {
            const row = isListView ? view.itemAtIndex(i) : rowAt(i)
            if (!row)
                return
            if (rowStop(row)) {
                setCurrentInPlace(i)
                return
            }
        }
    }
    property Connections watch: Connections {
        target: root.view
        ignoreUnknownSignals: true
        function onChildrenChanged() { keeper.restart() }
        function onCountChanged() { keeper.restart() }
        function onCurrentIndexChanged() { keeper.restart() }
        function onVisibleChanged() { keeper.restart() }
        // The rows are made once the list is laid out.
        function onContentHeightChanged() { keeper.restart() }
    }
    // Once the list's changes of one turn are in; it goes with the list, as a later call would not.
    property Timer keeper: Timer {
        id: keeper
        interval: 0
        onTriggered: {
            root.keepCurrent()
            root.refocus()
        }
    }

    // A row's key that changes the row makes the model build it anew: the new row takes the focus back.
    function keepFocusAt(index: int): void {
        refocusIndex = index
        refocusWindow.restart()
    }
    property int refocusIndex: -1
    property Timer refocusWindow: Timer {
        interval: 1000
        onTriggered: root.refocusIndex = -1
    }
    function refocus(): void {
        if (refocusIndex < 0 || refocusIndex >= count())
            return
        const stop = rowStop(rowAt(refocusIndex))
        if (stop && !stop.activeFocus) {
            give(stop, Qt.TabFocusReason)
            refocusIndex = -1
        }
    }
    Component.onCompleted: keeper.restart()

    function count(): int {
        return isListView ? view.count : rows().length
    }
    function current(): int {
        if (isListView)
            return view.currentIndex
        const at = nested && currentRow ? rows().indexOf(currentRow) : -1
        return at >= 0 ? at : currentIndex
    }
    // A ListView scrolls to a current row set from outside; a row made current by the focus, or for
    // lack of one, leaves the list where the user or the screen put it.
    function setCurrentInPlace(index: int): void {
        if (!isListView) {
            setCurrent(index)
            return
        }
        const y = view.contentY, x = view.contentX
        view.currentIndex = index
        view.contentY = y
        view.contentX = x
    }
    function setCurrent(index: int): void {
        if (isListView) {
            view.currentIndex = index
            return
        }
        currentIndex = index
        if (nested)
            currentRow = rowAt(index)
    }
    // The rows of a list that is no ListView: its children that show.
    function rows(): list<Item> {
        const found = []
        if (!view)
            return found
        if (nested) {
            const walk = at => {
                for (let i = 0; i < at.children.length; i++) {
                    const child = at.children[i]
                    if (!child.visible || child.height <= 0)
                        continue
                    if (child.listRow === true)
                        found.push(child)
                    else
                        walk(child)
                }
            }
            walk(view)
            return found
        }
        for (let i = 0; i < view.children.length; i++) {
            const child = view.children[i]
            if (child.visible && child.height > 0)
                found.push(child)
        }
        return found
    }
    function rowAt(index: int): Item {
        if (!isListView)
            return rows()[index] || null
        let row = view.itemAtIndex(index)
        if (!row) {
            view.positionViewAtIndex(index, ListView.Contain)
            row = view.itemAtIndex(index)
        }
        return row
    }
    function rowsParent(): Item {
        return isListView ? view.contentItem : view
    }
    // The row, header or footer that `item` lies in; null outside the list.
    function partHolding(item: Item): Item {
        if (nested) {
            for (let at = item; at && at !== view; at = at.parent)
                if (at.listRow === true)
                    return lies(at, view) ? at : null
            return null
        }
        const top = rowsParent()
        let at = item
        while (at && at.parent !== top)
            at = at.parent
        return at
    }
    function isRow(part: Item): bool {
        if (!part)
            return false
        return isListView ? part !== view.headerItem && part !== view.footerItem : rows().indexOf(part) >= 0
    }
    function indexOf(part: Item): int {
        if (!isListView)
            return rows().indexOf(part)
        for (let i = 0; i < view.count; i++)
            if (view.itemAtIndex(i) === part)
                return i
        return -1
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
    // What focuses a row: the row itself, or its first control that can take the focus.
    function rowStop(row: Item): Item {
        if (!row || !row.visible)
            return null
        if (row.focusPolicy !== undefined ? row.enabled : row.activeFocusOnTab && row.enabled)
            return row
        for (let i = 0; i < row.children.length; i++) {
            const stop = rowStop(row.children[i])
            if (stop)
                return stop
        }
        return null
    }
    // The nearest row from `index` on (or back) that can take the focus: its index, or -1.
    function reachable(index: int, by: int): int {
        const n = count()
        for (let i = index, tries = 0; i >= 0 && i < n && tries < 50; i += by, tries++)
            if (rowStop(rowAt(i)))
                return i
        return -1
    }
    // The current row's stop, made and scrolled into view; a list with no current row takes its first.
    function currentStop(): Item {
        let index = current()
        if (index < 0 || index >= count() || !rowStop(rowAt(index)))
            index = reachable(Math.max(0, Math.min(count() - 1, index)), 1)
        if (index < 0)
            index = reachable(count() - 1, -1)
        if (index < 0)
            return null
        if (isListView)
            view.positionViewAtIndex(index, ListView.Contain)
        setCurrent(index)
        return rowStop(rowAt(index))
    }
    function give(stop: Item, reason: int): bool {
        if (!stop)
            return false
        stop.forceActiveFocus(reason)
        // A ListView focuses its new current row itself, for no reason of the keys', so a row it already
        // focused keeps that reason and would show no mark.
        if (stop.activeFocus && stop.focusReason !== undefined)
            stop.focusReason = reason
        return true
    }
    // The first stop past the list, or before it going back: Qt's order once it is out of the rows (out
    // of the whole list view, its header and footer included).
    function outside(focused: Item, forward: bool): Item {
        const top = rowsParent()
        const within = item => isListView ? lies(item, top) : isRow(partHolding(item))
        let out = focused.nextItemInFocusChain(forward)
        for (let i = 0; out && out !== focused && i < 500 && within(out); i++)
            out = out.nextItemInFocusChain(forward)
        return out && out !== focused ? out : null
    }

    function tab(forward: bool, focused: Item): bool {
        if (!focused)
            return false
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason
        const part = partHolding(focused)
        const header = isListView ? view.headerItem : null
        const footer = isListView ? view.footerItem : null
        const candidate = focused.nextItemInFocusChain(forward)
        if (!part) {
            // Into the list from outside. Qt's own order can pass over the rows of a list although its
            // current row's neighbour in that order is the focused control.
            if (!candidate || !partHolding(candidate)) {
                keepCurrent() // the model may have been filled afresh since
                const row = isListView && current() >= 0 ? view.itemAtIndex(current()) : null
                const stop = row ? rowStop(row) : null
                return stop !== null && stop.visible && stop.activeFocusOnTab
                        && stop.nextItemInFocusChain(!forward) === focused && give(stop, reason)
            }
            if (!isListView)
                return isRow(partHolding(candidate)) ? give(currentStop(), reason) : false
            return give(forward ? stopIn(header, true) || currentStop() || stopIn(footer, true)
                                : stopIn(footer, false) || currentStop() || stopIn(header, false), reason)
        }
        if (!isListView && !isRow(part)) {
            // Between a list's other children and its rows, the current row stands for them all.
            if (!candidate || !isRow(partHolding(candidate)))
                return false
            return give(currentStop(), reason)
        }
        if (!isRow(part)) {
            // Inside the header or the footer, Qt's own order holds.
            if (candidate && candidate !== focused && partHolding(candidate) === part)
                return false
            let next = null
            if (part === header && forward)
                next = currentStop() || stopIn(footer, true)
            else if (part === footer && !forward)
                next = currentStop() || stopIn(header, false)
            return give(next || outside(focused, forward), reason)
        }
        // From a row, out of the rows. Where Qt's own order goes there too, it is left to it, and so to a
        // list this one lies in (the rows above a list view's own).
        const out = (forward ? stopIn(footer, true) : stopIn(header, false)) || outside(focused, forward)
        if (!isListView && out === candidate)
            return false
        return give(out, reason)
    }

    function move(key: int, focused: Item): bool {
        // The list itself holds the focus (its row went away): the keys bring it to the current row.
        if (focused === view || focused === rowsParent())
            return give(currentStop(), Qt.TabFocusReason)
        const part = partHolding(focused)
        if (!isRow(part))
            return false
        // A field or a slider inside a row keeps its own keys.
        if (focused !== rowStop(part) && (focused.cursorPosition !== undefined || focused.stepSize !== undefined))
            return false
        const index = indexOf(part)
        const n = count()
        if (index < 0 || n === 0)
            return false
        const page = isListView ? Math.max(1, Math.floor(view.height / Math.max(1, part.height)) - 1) : 10
        let to = index, by = 1
        if (key === Qt.Key_Up) { to = index - 1; by = -1 }
        else if (key === Qt.Key_Down) to = index + 1
        else if (key === Qt.Key_Home) to = 0
        else if (key === Qt.Key_End) { to = n - 1; by = -1 }
        else if (key === Qt.Key_PageUp) { to = index - page; by = -1 }
        else if (key === Qt.Key_PageDown) to = index + page
        to = Math.max(0, Math.min(n - 1, to))
        let found = reachable(to, by)
        if (found < 0)
            found = reachable(to, -by)
        if (found < 0 || found === index)
            return true
        if (isListView)
            view.positionViewAtIndex(found, ListView.Contain)
        // Focused as Tab would, so that it shows the keys' mark, before it becomes current: a row that
        // stops being current stops being a stop, which the focused one cannot.
        const next = rowStop(rowAt(found))
        give(next, Qt.TabFocusReason)
        setCurrent(found)
        give(next, Qt.TabFocusReason)
        return true
    }

    // A list view hands the focus to a row it makes current itself (its first rows coming in) even while
    // a control of its header or footer holds it: that control takes it back, as the keys gave it.
    property int partReason: Qt.OtherFocusReason
    function takeBack(control: Item, reason: int): void {
        if (control && control.visible && control.enabled && isListView && !isRow(partHolding(control))
                && partHolding(control) && isRow(partHolding(view.Window.activeFocusItem)))
            give(control, reason)
    }

    // A row focused by a click or by the screen becomes the current one.
    function follow(focused: Item, previous: Item): void {
        const part = partHolding(focused)
        if (!isRow(part)) {
            if (part && focused.focusReason !== undefined)
                partReason = focused.focusReason
            return
        }
        if (isListView && previous && focused.focusReason === Qt.OtherFocusReason && partHolding(previous)
                && !isRow(partHolding(previous))) {
            const control = previous, reason = partReason
            Qt.callLater(() => root.takeBack(control, reason))
            return
        }
        const index = indexOf(part)
        if (index >= 0 && index !== current())
            setCurrentInPlace(index)
    }
}
