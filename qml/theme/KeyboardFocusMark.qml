import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The keys' mark for every control that draws none of its own (tool buttons, list rows, tabs, the
// player bar's controls): the ring of FocusMarkRing around the focused control while the focus came
// from the keyboard, drawn above the screens and the popups, and held inside what the lists around it
// show. A text field wears it whenever it has the focus, however it got it: its cursor alone is easy
// to miss. The control's own ring (NeuFocusRing) wins.
Item {
    id: root

    // The window whose focus it shows (a Window, or the QQuickWindow a test scene has).
    required property var window
    readonly property Item target: window ? window.activeFocusItem : null
    // The focused control, and the rectangle of the window it is drawn in (empty while none).
    property Item marked: null
    property rect area: Qt.rect(0, 0, 0, 0)

    objectName: "keyboardFocusMark"
    z: 1000000
    x: area.x
    y: area.y
    width: area.width
    height: area.height
    visible: marked !== null && area.width > 0 && area.height > 0
    enabled: false

    // Focus the keys moved without Tab (arrows, popups that open, screens that pick a control) shows
    // the mark too.
    FocusByKeys { window: root.window }

    // A control whose background holds a NeuFocusRing (a box's fill holds it one level down).
    function ownsRing(control: Item): bool {
        const look = (item, depth) => {
            if (!item)
                return false
            if (item.objectName === "focusRing")
                return true
            if (depth === 0)
                return false
            for (let i = 0; i < item.children.length; ++i)
                if (look(item.children[i], depth - 1))
                    return true
            return false
        }
        return look(control.background, 3)
    }

    function follow(): void {
        const t = root.target
        const field = t && t.cursorPosition !== undefined
        const wanted = t && (field || t.visualFocus === true) && t.visible && !ownsRing(t)
        if (!wanted || !root.parent) {
            root.marked = null
            root.area = Qt.rect(0, 0, 0, 0)
            return
        }
        const where = t.mapToItem(root.parent, 0, 0)
        const out = ring.outset
        // A list's clip hides the part of a row scrolled away; the mark keeps inside it (over the row's
        // edge where the row meets the clip) and inside the window.
        const cut = (l, tp, r, b) => {
            const w = root.window
            if (w && w.contentItem) {
                const c = w.contentItem.mapToItem(root.parent, 0, 0)
                l = Math.max(l, c.x); tp = Math.max(tp, c.y)
                r = Math.min(r, c.x + w.width); b = Math.min(b, c.y + w.height)
            }
            // A button inside a field (its clear button) or a small box that says so (a tag's remove
            // button) keeps its mark inside that outline, where the outline cannot swallow it.
            // So does a control that says so itself (tabs side by side).
            if (t.holdsFocusMark === true) {
                const c = t.mapToItem(root.parent, 0, 0)
                l = Math.max(l, c.x); tp = Math.max(tp, c.y)
                r = Math.min(r, c.x + t.width); b = Math.min(b, c.y + t.height)
            }
            for (let up = t.parent; up; up = up.parent) {
                if (!up.clip && up.cursorPosition === undefined && up.holdsFocusMark !== true)
                    continue
                const c = up.mapToItem(root.parent, 0, 0)
                l = Math.max(l, c.x); tp = Math.max(tp, c.y)
                r = Math.min(r, c.x + up.width); b = Math.min(b, c.y + up.height)
            }
            return Qt.rect(l, tp, Math.max(0, r - l), Math.max(0, b - tp))
        }
        const seen = cut(where.x, where.y, where.x + t.width, where.y + t.height)
        root.marked = t
        if (seen.width <= 0 || seen.height <= 0) {
            root.area = Qt.rect(0, 0, 0, 0)
            return
        }
        const l0 = where.x - out, t0 = where.y - out, r0 = where.x + t.width + out, b0 = where.y + t.height + out
        const full = cut(l0, t0, r0, b0)
        // A side the clip cuts keeps its whole ring inside the control, clear of the line a bar or a
        // list draws along that edge (the ring would merge with it).
        const left = full.x > l0 ? seen.x : full.x
        const top = full.y > t0 ? seen.y : full.y
        const right = full.x + full.width < r0 ? seen.x + seen.width : full.x + full.width
        const bottom = full.y + full.height < b0 ? seen.y + seen.height : full.y + full.height
        root.area = Qt.rect(left, top, right - left, bottom - top)
    }

    // The control learns why it got the focus (and so whether to show it) just after the window moves
    // the focus: look again once that is done.
    onTargetChanged: {
        follow()
        Qt.callLater(root.follow)
    }
    Connections {
        target: root.target
        ignoreUnknownSignals: true
        function onVisualFocusChanged() { root.follow() }
    }
    // Lists scroll and screens move under a focused control: the mark follows each frame it shows.
    Connections {
        target: root.window
        function onAfterAnimating() { if (root.target) root.follow() }
    }

    FocusMarkRing {
        id: ring
        anchors.fill: parent
    }
}
