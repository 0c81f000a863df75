import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The keys' mark on a boxed control (a button, a chip), drawn by the control itself just outside its
// box while the focus came from the keyboard. It goes inside the control's background. Where a strip
// or list around the control clips (a row of chips as tall as its chips), the ring moves in over the
// box on that side instead of being cut away.
FocusMarkRing {
    id: ring

    required property Item control
    // How far the ring may reach out past the box on each side.
    property real roomLeft: outset
    property real roomTop: outset
    property real roomRight: outset
    property real roomBottom: outset

    objectName: "focusRing"
    anchors.fill: parent
    anchors.leftMargin: -roomLeft
    anchors.topMargin: -roomTop
    anchors.rightMargin: -roomRight
    anchors.bottomMargin: -roomBottom
    visible: control.visualFocus

    function fit(): void {
        const box = ring.parent
        const w = ring.Window.window
        if (!box || !w || !w.contentItem)
            return
        const at = box.mapToItem(w.contentItem, 0, 0)
        let left = 0, top = 0, right = w.width, bottom = w.height
        for (let up = box.parent; up; up = up.parent) {
            if (!up.clip)
                continue
            const c = up.mapToItem(w.contentItem, 0, 0)
            left = Math.max(left, c.x); top = Math.max(top, c.y)
            right = Math.min(right, c.x + up.width); bottom = Math.min(bottom, c.y + up.height)
        }
        // Without room the ring goes inside the box, past its outline (which it would merge with),
        // and further in where the clip cuts into the box itself.
        const outline = box.border ? box.border.width : 0
        const room = space => space >= ring.outset ? ring.outset : Math.min(space, 0) - outline
        ring.roomLeft = room(at.x - left)
        ring.roomTop = room(at.y - top)
        ring.roomRight = room(right - at.x - box.width)
        ring.roomBottom = room(bottom - at.y - box.height)
    }

    onVisibleChanged: if (visible) fit()
    // Drawn by the control, the ring would lie under the neighbours drawn after it (the next chip of a
    // row without spacing): the focused control comes to the front while it shows.
    Binding {
        target: ring.control
        property: "z"
        value: 1
        when: ring.visible
    }
    // A strip scrolls under a focused chip: the ring follows each frame it shows.
    Connections {
        target: ring.visible ? ring.Window.window : null
        function onAfterAnimating() { ring.fit() }
    }
}
