import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Play or pause, with a spinner in its place while the item loads. The caller decides what a press does.
Item {
    id: root

    property bool playing: false
    property bool loading: false
    property real size: 24
    property bool prominent: false
    readonly property bool pressable: !loading
    signal activated()

    objectName: "playPauseButton"
    implicitWidth: loading || prominent ? size : plain.implicitWidth
    implicitHeight: loading || prominent ? size : plain.implicitHeight

    BusyIndicator {
        objectName: "playPauseSpinner"
        visible: root.loading
        running: visible
        anchors.centerIn: parent
        // The plain look keeps a small spinner; the prominent one the toolkit's own size.
        width: root.prominent ? implicitWidth : 18
        height: root.prominent ? implicitHeight : 18
    }
    // While the spinner shows, the button stays in place unseen: a focused one keeps the keyboard's
    // focus (a hidden item would drop it) and takes no press.
    IconButton {
        id: plain
        objectName: "playPausePlain"
        visible: !root.prominent
        opacity: root.loading ? 0 : 1
        anchors.centerIn: parent
        text: root.playing ? "Pause" : "Play"
        iconName: root.playing ? "pause" : "play_arrow"
        iconSize: root.size
        onClicked: if (root.pressable) root.activated()
    }
    AbstractButton {
        id: prominentButton
        objectName: "playPauseProminent"
        visible: root.prominent
        opacity: root.loading ? 0 : 1
        anchors.fill: parent
        focusPolicy: Qt.StrongFocus
        Accessible.name: root.playing ? "Pause" : "Play"
        background: NeuBox {
            color: Neu.colors.tokens.accent
            radius: 0.19 * root.size
            NeuFocusRing {
                control: prominentButton
                boxRadius: 0.19 * root.size
            }
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                iconName: root.playing ? "pause" : "play_arrow"
                size: 0.64 * root.size
                color: Neu.colors.tokens.onAccent
            }
        }
        onClicked: if (root.pressable) root.activated()
    }
}
