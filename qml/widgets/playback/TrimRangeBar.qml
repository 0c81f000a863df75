import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The trim bar of the recording editor: the kept range between two handles, an optional draggable
// playhead. The clamps keep every handle inside its neighbours and the playhead inside the recording.
// From the keys each handle and the playhead is a stop of the Tab order: Left and Right move it by a
// second, with Shift by ten; the playhead's move is a whole scrub, ended at once.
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

    // A key stop over one marker. It lies under the painted bar, which keeps the pointer's presses.
    component KeyStop: Control {
        id: stop
        property real time: 0
        signal nudged(real by)
        z: -1
        x: root.item.width > 0 ? time / root.axisEnd * root.item.width - width / 2 : 0
        y: 0
        width: 20
        height: root.item.trackHeight
        focusPolicy: Qt.TabFocus
        background: null
        Accessible.role: Accessible.Slider
        Keys.onLeftPressed: event => stop.nudged(event.modifiers & Qt.ShiftModifier ? -10 : -1)
        Keys.onRightPressed: event => stop.nudged(event.modifiers & Qt.ShiftModifier ? 10 : 1)
    }
    KeyStop {
        objectName: "trimStartHandle"
        Accessible.name: "Trim start"
        time: root.trimStart
        onNudged: by => root.trimChanged(Math.min(Math.max(root.trimStart + by, 0), root.trimEnd), root.trimEnd)
    }
    KeyStop {
        objectName: "trimEndHandle"
        Accessible.name: "Trim end"
        time: root.trimEnd
        onNudged: by => root.trimChanged(root.trimStart, Math.min(Math.max(root.trimEnd + by, root.trimStart),
                                                                   root.totalDuration))
    }
    KeyStop {
        objectName: "trimPlayhead"
        Accessible.name: "Playhead"
        visible: root.hasPlayhead
        time: root.hasPlayhead ? Math.min(Math.max(root.playheadTime, 0), root.axisEnd) : 0
        onNudged: by => {
            const t = Math.min(Math.max(time + by, 0), root.axisEnd)
            root.scrub(t)
            root.scrubEnd(t)
        }
    }
}
