import QtQuick

// Scrolls a list (any Flickable) so that the item holding the keyboard focus inside it shows whole.
// Lists never follow the focus themselves, and they make only the rows in view: without this, Tab
// moves on to rows no one can see and leaves the list after the last row it has made. A window made
// smaller would leave the focused field behind too: once the view's size and the layout it reflows have
// settled, the focus is shown again. The content's own growth is left alone: a page loaded or a
// scroll of the user's moves nothing back.
Item {
    id: root

    required property Flickable flickable

    function reveal(target: Item): void {
        const view = root.flickable
        if (!target || !view)
            return
        let inside = false
        for (let at = target.parent; at && !inside; at = at.parent)
            inside = at === view.contentItem
        if (!inside)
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
    Connections {
        target: root.flickable
        function onWidthChanged() { resized.restart() }
        function onHeightChanged() { resized.restart() }
        // Only while a resize settles: the form it reflows grows or shrinks a frame later.
        function onContentWidthChanged() { if (resized.running) resized.restart() }
        function onContentHeightChanged() { if (resized.running) resized.restart() }
    }
    // A window dragged smaller changes size many times; the layouts inside follow on their next frame.
    Timer {
        id: resized
        interval: 50
        onTriggered: root.reveal(root.Window.activeFocusItem)
    }
}
