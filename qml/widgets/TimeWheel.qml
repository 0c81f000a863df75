import QtQuick
import QtQuick.Controls
import Wavorly.Core

// One wheel of a time picker (hours or minutes with two digits, or the given labels). Besides dragging it turns with
// the mouse wheel and the arrow keys, and a click on a value chooses it; it is a stop of the Tab order.
Tumbler {
    id: root

    property font valueFont: Neu.theme.text.headlineSmall.font
    // The text of each value; none: the index with two digits.
    property var labels: null

    implicitWidth: 72
    implicitHeight: 180
    visibleItemCount: 5
    focusPolicy: Qt.StrongFocus

    function step(by: int): void {
        if (count > 0)
            currentIndex = wrap ? (currentIndex + by + count) % count : Math.max(0, Math.min(count - 1, currentIndex + by))
    }

    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
            step(event.key === Qt.Key_PageUp ? -5 : 5)
            event.accepted = true
        }
    }
    WheelHandler {
        objectName: "timeWheelMouseWheel"
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        // One value per notch, whichever way the wheel reports it.
        property real rest: 0
        onWheel: event => {
            rest += event.angleDelta.y
            while (rest >= 120) { root.step(-1); rest -= 120 }
            while (rest <= -120) { root.step(1); rest += 120 }
        }
    }

    delegate: Label {
        required property int index
        text: root.labels ? root.labels[index] : (index < 10 ? "0" : "") + index
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font: root.valueFont
        opacity: 1.0 - Math.abs(Tumbler.displacement) / (root.visibleItemCount / 2)
    }
    // A click on a value chooses it: the rows above and below the chosen one are whole steps away. The
    // handler lies over the wheel, so it sees the press before the wheel's own dragging does.
    Item {
        anchors.fill: parent
        z: 1
        TapHandler {
            objectName: "timeWheelTap"
            onTapped: eventPoint => {
                const row = root.height / root.visibleItemCount
                const y = root.mapFromItem(null, eventPoint.scenePosition.x, eventPoint.scenePosition.y).y
                root.step(Math.round((y - root.height / 2) / row))
                root.forceActiveFocus(Qt.MouseFocusReason)
            }
        }
    }
}
