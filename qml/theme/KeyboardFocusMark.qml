import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The keys' mark for every control that draws none of its own (tool buttons, list rows, tabs, the
// player bar's controls): a two-tone ring over the focused control while the focus came from the
// keyboard, drawn above the screens and the popups, and cut to what the lists around it show. The
// control's own ring (NeuFocusRing) or a text field's cursor wins.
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
    x: area.x - 3
    y: area.y - 3
    width: area.width + 6
    height: area.height + 6
    visible: marked !== null && area.width > 0 && area.height > 0
    enabled: false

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
        const wanted = t && t.visualFocus === true && t.visible && t.cursorPosition === undefined && !ownsRing(t)
        if (!wanted || !root.parent) {
            root.marked = null
            root.area = Qt.rect(0, 0, 0, 0)
            return
        }
        const where = t.mapToItem(root.parent, 0, 0)
        let left = where.x, top = where.y, right = where.x + t.width, bottom = where.y + t.height
        // A list's clip hides the part of a row scrolled away; the mark hides with it.
        for (let up = t.parent; up; up = up.parent) {
            if (!up.clip)
                continue
            const c = up.mapToItem(root.parent, 0, 0)
            left = Math.max(left, c.x)
            top = Math.max(top, c.y)
            right = Math.min(right, c.x + up.width)
            bottom = Math.min(bottom, c.y + up.height)
        }
        root.marked = t
        root.area = right > left && bottom > top ? Qt.rect(left, top, right - left, bottom - top) : Qt.rect(0, 0, 0, 0)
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

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: Neu.colors.ink
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 4
            color: "transparent"
            border.width: 1
            border.color: Neu.colors.paper
        }
    }
}
