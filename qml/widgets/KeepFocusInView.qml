import QtQuick

// Scrolls a list (any Flickable) so that the item holding the keyboard focus inside it shows whole.
// Lists never follow the focus themselves, and they make only the rows in view: without this, Tab
// moves on to rows no one can see and leaves the list after the last row it has made. A window made
// smaller would leave the focused field behind too: once the view's size and the layout it reflows have
// settled, the focus in sight before is shown again. Only the view's size counts: a page loaded or a
// scroll of the user's moves nothing back.
Item {
    id: root

    required property Flickable flickable

    function reveal(target: Item): void {
        const view = root.flickable
        if (!target || !view || !inside(target))
            return
        const box = target.mapToItem(view.contentItem, 0, 0, target.width, target.height)
        // The list's own margins stay around the item, as at either end of the list.
        const top = box.y - view.topMargin
        const bottom = box.y + box.height + view.bottomMargin - view.height
        if (top < view.contentY)
            view.contentY = top
        else if (bottom > view.contentY)
            view.contentY = Math.min(top, bottom)
        const left = box.x - view.leftMargin
        const right = box.x + box.width + view.rightMargin - view.width
        if (left < view.contentX)
            view.contentX = left
        else if (right > view.contentX)
            view.contentX = Math.min(left, right)
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            root.reveal(root.Window.activeFocusItem)
        }
    }
    // Whether any of `target` (inside the view) lay in sight of a view `width` by `height`.
    function shown(target: Item, width: real, height: real): bool {
        const view = root.flickable
        const box = target.mapToItem(view.contentItem, 0, 0, target.width, target.height)
        return box.y + box.height > view.contentY && box.y < view.contentY + height
            && box.x + box.width > view.contentX && box.x < view.contentX + width
    }
    function inside(target: Item): bool {
        for (let at = target ? target.parent : null; at; at = at.parent)
            if (at === root.flickable.contentItem)
                return true
        return false
    }

    // The view's size once the last resize settled, and whether the focus was in sight at it: a field
    // the user scrolled away from stays where the user left it.
    property size settled: Qt.size(0, 0)
    property bool focusShown: false
    function resizing(): void {
        if (!resized.running) {
            const focused = root.Window.activeFocusItem
            focusShown = inside(focused) && shown(focused, settled.width, settled.height)
        }
        resized.restart()
    }
    Connections {
        target: root.flickable
        function onWidthChanged() { root.resizing() }
        function onHeightChanged() { root.resizing() }
        // Only while a resize settles: the form it reflows grows or shrinks a frame later.
        function onContentWidthChanged() { if (resized.running) resized.restart() }
        function onContentHeightChanged() { if (resized.running) resized.restart() }
    }
    // A window dragged smaller changes size many times; the layouts inside follow on their next frame.
    Timer {
        id: resized
        interval: 50
        onTriggered: {
            root.settled = Qt.size(root.flickable.width, root.flickable.height)
            if (root.focusShown)
                root.reveal(root.Window.activeFocusItem)
        }
    }
}
