import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A slider with the theme's outlined track and hard-shadowed thumb. inactiveTrack may be set, e.g. by
// the player bar.
Slider {
    id: root

    property color inactiveTrack: Neu.theme.slider.inactiveTrack
    readonly property var style: Neu.theme.slider

    implicitHeight: 32
    leftPadding: 0
    rightPadding: 0

    background: NeuSliderTrack {
        objectName: "sliderTrack"
        x: root.leftPadding
        y: root.topPadding
        width: root.availableWidth
        height: root.availableHeight
        // The thumb's centre runs from 10 px to width - 10 px, as the track's ends do.
        thumbCentreX: 10 + root.visualPosition * (width - 20)
        trackHeight: root.style.trackHeight
        inactiveColor: root.inactiveTrack
        activeColor: root.style.activeTrack
        inkColor: root.style.outline
        outlineWidth: root.style.outlineWidth
    }
    handle: NeuSliderThumb {
        objectName: "sliderThumb"
        x: root.leftPadding + root.visualPosition * (root.availableWidth - 20)
        y: root.topPadding + root.availableHeight / 2 - 10
        width: 24
        height: 24
        thumbColor: root.style.thumb
        inkColor: root.style.outline
        outlineWidth: root.style.outlineWidth
    }
}
