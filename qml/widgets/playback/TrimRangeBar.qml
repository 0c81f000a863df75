import QtQuick
import Wavorly
import Wavorly.Core

// The trim bar of the recording editor: the kept range between two handles, an optional draggable
// playhead. The clamps keep every handle inside its neighbours and the playhead inside the recording.
PlaybackTimeline {
    id: root

    property real trimStart: 0
    property real trimEnd: 0
    property real totalDuration: 0
    property var playheadTime: null // null or undefined: no playhead
    readonly property bool hasPlayhead: playheadTime !== null && playheadTime !== undefined
    readonly property real axisEnd: totalDuration > 0 ? totalDuration : 1
    readonly property int _firstHandle: hasPlayhead ? 1 : 0

    signal trimChanged(real newStart, real newEnd)
    signal scrub(real time)
    signal scrubEnd(real time)

    objectName: "trimRangeBar"
    start: 0
    end: axisEnd
    showRuler: true
    regions: {
        const dim = Qt.rgba(Neu.colors.tokens.accent2.r, Neu.colors.tokens.accent2.g, Neu.colors.tokens.accent2.b, 70 / 255)
        return [{from: 0, to: trimStart, color: dim},
                {from: trimEnd, to: totalDuration, color: dim},
                {from: trimStart, to: trimEnd, color: Neu.colors.tokens.accent2}]
    }
    markers: {
        const list = []
        if (hasPlayhead)
            list.push({time: Math.min(Math.max(playheadTime, 0), axisEnd), style: "playhead", color: Neu.colors.ink,
                       draggable: true, drags: true, dragEnds: true})
        list.push({time: trimStart, style: "handle", color: Neu.colors.tokens.accent, draggable: true, drags: true})
        list.push({time: trimEnd, style: "handle", color: Neu.colors.tokens.accent, draggable: true, drags: true})
        return list
    }
    onMarkerDragged: (index, time) => {
        const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi)
        if (hasPlayhead && index === 0)
            root.scrub(clamp(time, 0, axisEnd))
        else if (index === _firstHandle)
            root.trimChanged(clamp(time, 0, trimEnd), trimEnd)
        else
            root.trimChanged(trimStart, clamp(time, trimStart, totalDuration))
    }
    onMarkerReleased: (index, time) => {
        if (hasPlayhead && index === 0)
            root.scrubEnd(Math.min(Math.max(time, 0), axisEnd))
    }
}
