import QtQuick

// Whether a button's tip shows: while the pointer rests on it. A press spends the tip until the pointer
// leaves, and a button no longer shown has none: what the button opens (a menu, a sheet, a screen over
// this one) takes the pointer from it without a move, so its hover stays and the tip stayed up over it.
QtObject {
    id: root

    required property Item control
    readonly property bool show: control.hovered && control.visible && !_spent
    property bool _spent: false
    property Connections _follow: Connections {
        target: root.control
        function onPressed() { root._spent = true }
        function onHoveredChanged() { if (!root.control.hovered) root._spent = false }
    }
}
