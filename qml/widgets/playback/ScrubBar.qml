import QtQuick
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Position, a seekable bar whose knob runs smoothly between position reports, and the duration.
RowLayout {
    id: root

    required property NowPlayingModel model
    readonly property real total: model.scrubTotal

    objectName: "scrubBar"
    spacing: 8

    InterpolatedPlayhead {
        id: playhead
        position: Math.max(root.model.position, 0)
        playing: root.model.playing
        speed: root.model.speed
    }

    // The reported position, not the extrapolated one.
    TimeLabel {
        objectName: "scrubPosition"
        time: Math.max(root.model.position, 0)
    }
    PlaybackTimeline {
        id: timeline
        objectName: "scrubTimeline"
        readonly property real p: Math.min(Math.max(playhead.time, 0), root.total)
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        start: 0
        end: root.total > 0 ? root.total : 1
        regions: [{from: 0, to: p, color: Neu.colors.tokens.accent}]
        markers: [{time: p, style: "handle", color: Neu.colors.tokens.accent, draggable: false}]
        seekable: root.total > 0
        onSeek: time => root.model.scrubTo(time)
    }
    TimeLabel {
        objectName: "scrubDuration"
        time: root.model.duration
    }
}
