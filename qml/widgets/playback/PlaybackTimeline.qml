import QtQuick
import Wavorly
import Wavorly.Core

// The one horizontal time axis of the playback screens. Painting and gestures are PlaybackTimelineItem's;
// the knobs of handle markers are drawn here because they may reach past the edges.
Item {
    id: root

    property real start: 0
    property real end: 1
    property var regions: []      // [{from, to, color}]
    property var markers: []      // [{time, style, color, draggable, drags, dragEnds}]
    property bool seekable: false
    property var rangeStart: null
    property var rangeEnd: null
    property var peaks: []
    property var peaksStart: null
    property var peaksEnd: null
    property bool showRuler: false
    readonly property alias item: paint

    signal seek(real time)
    signal markerDragged(int index, real time)
    signal markerReleased(int index, real time)

    objectName: "playbackTimeline"
    implicitHeight: 40

    PlaybackTimelineItem {
        id: paint
        objectName: "timelinePaint"
        anchors.fill: parent
        start: root.start
        end: root.end
        regions: root.regions
        markers: root.markers
        seekable: root.seekable
        rangeStart: root.rangeStart
        rangeEnd: root.rangeEnd
        peaks: root.peaks
        peaksStart: root.peaksStart
        peaksEnd: root.peaksEnd
        showRuler: root.showRuler
        inkColor: Neu.colors.ink
        fontFamily: Neu.theme.text.bodySmall.family
        onSeekRequested: time => root.seek(time)
        onMarkerDragged: (index, time) => root.markerDragged(index, time)
        onMarkerReleased: (index, time) => root.markerReleased(index, time)
    }
    Repeater {
        model: paint.knobs
        Rectangle {
            required property var modelData
            objectName: "timelineKnob"
            x: modelData.x - 9
            y: (paint.trackHeight - 18) / 2
            width: 18
            height: 18
            radius: 9
            color: modelData.color
            border.width: 2
            border.color: Neu.colors.ink
        }
    }
}
