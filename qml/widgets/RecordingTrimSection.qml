import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The recording editor's trim section: the selection on the trim bar over the waveform, the fine-tune
// panel, the preview's transport and volume, and "Crop to selection" (which asks through cropAsked).
ColumnLayout {
    id: root

    required property RecordingTrimModel trim
    property AudioNotifier audio: null
    readonly property bool ready: trim !== null && !trim.loading && trim.loadError === "" && trim.hasDuration
    readonly property color dim: Qt.rgba(Neu.colors.tokens.accent2.r, Neu.colors.tokens.accent2.g,
                                          Neu.colors.tokens.accent2.b, 70 / 255)

    signal cropAsked()

    objectName: "trimSection"
    spacing: 8

    // A small label over a time; with an action it shows a tuning mark, presses as a whole (a click,
    // Enter or Space) and is a stop of the Tab order.
    component TimeText: AbstractButton {
        id: timeText
        property string label
        property real seconds: 0
        property bool emphasize: false
        property bool tappable: false
        signal tapped()
        focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
        padding: 2
        background: null
        onClicked: tapped()
        contentItem: ColumnLayout {
            spacing: 0
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                opacity: 0.8
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: timeText.label
                    font: Neu.theme.text.labelSmall.font
                    color: Neu.colors.ink
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: timeText.tappable
                    iconName: "tune"
                    size: 14
                    color: Neu.colors.ink
                }
            }
            Label {
                objectName: "value"
                Layout.alignment: Qt.AlignHCenter
                text: root.trim ? root.trim.timeText(timeText.seconds) : ""
                font.family: Neu.theme.text.bodyLarge.font.family
                font.pixelSize: timeText.emphasize ? 22 : 16
                font.weight: timeText.emphasize ? 700 : 400
                color: Neu.colors.ink
            }
        }
    }

    RowLayout {
        spacing: 8
        Icon { iconName: "content_cut"; size: 24; color: Neu.colors.ink }
        Label { text: "Trim"; font: Neu.theme.text.titleMedium.font; color: Neu.colors.ink }
    }

    BusyIndicator {
        objectName: "trimLoading"
        Layout.alignment: Qt.AlignHCenter
        visible: root.trim !== null && root.trim.loading
        running: visible
    }
    Label {
        objectName: "trimMessage"
        Layout.fillWidth: true
        visible: root.trim !== null && !root.trim.loading && !root.ready
        text: !root.trim ? "" : root.trim.loadError !== "" ? root.trim.loadError
                                : "This recording has no known duration and can't be trimmed."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Neu.colors.ink
    }

    NeuCard {
        objectName: "trimPanel"
        Layout.fillWidth: true
        visible: root.ready
        implicitHeight: panel.implicitHeight + 24

        InterpolatedPlayhead {
            id: playhead
            position: root.trim ? root.trim.head : 0
            playing: root.trim !== null && root.trim.previewPlaying
            speed: root.trim ? root.trim.speed : 1
        }

        ColumnLayout {
            id: panel
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                TimeText {
                    objectName: "trimStartLabel"
                    label: "Start"
                    seconds: root.trim ? root.trim.trimStart : 0
                    tappable: true
                    onTapped: root.trim.fineTune(true)
                }
                Item { Layout.fillWidth: true }
                TimeText {
                    objectName: "trimLengthLabel"
                    label: "Length"
                    seconds: root.trim ? root.trim.trimEnd - root.trim.trimStart : 0
                    emphasize: true
                }
                Item { Layout.fillWidth: true }
                TimeText {
                    objectName: "trimEndLabel"
                    label: "End"
                    seconds: root.trim ? root.trim.trimEnd : 0
                    tappable: true
                    onTapped: root.trim.fineTune(false)
                }
            }

            TrimRangeBar {
                objectName: "trimRangeBar"
                Layout.fillWidth: true
                Layout.preferredHeight: root.trim && root.trim.waveform.length > 0 ? 72 : 40
                trimStart: root.trim ? root.trim.trimStart : 0
                trimEnd: root.trim ? root.trim.trimEnd : 0
                totalDuration: root.trim ? root.trim.duration : 0
                playheadTime: !root.trim ? null : root.trim.scrub !== undefined ? root.trim.scrub : playhead.time
                peaks: root.trim ? root.trim.waveform : []
                rangeStart: root.trim && root.trim.fineTuneOpen ? root.trim.windowFrom : null
                rangeEnd: root.trim && root.trim.fineTuneOpen ? root.trim.windowTo : null
                onTrimChanged: (newStart, newEnd) => root.trim.setTrim(newStart, newEnd)
                onScrub: time => root.trim.scrubTo(time)
                onScrubEnd: time => root.trim.endScrub(time)
            }

            RowLayout {
                Layout.fillWidth: true
                TimeLabel { objectName: "trimPosition"; time: root.trim ? root.trim.position : 0 }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "trimDuration"
                    text: root.trim ? root.trim.timeText(root.trim.duration) : ""
                    font: Neu.theme.text.bodySmall.font
                    color: Neu.colors.ink
                }
            }

            ColumnLayout {
                objectName: "fineTunePanel"
                Layout.fillWidth: true
                visible: root.trim !== null && root.trim.fineTuneOpen
                spacing: 4
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Neu.colors.ink; opacity: 0.3 }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "fineTuneTitle"
                        text: root.trim && root.trim.fineTuneForStart ? "Fine-tune start" : "Fine-tune end"
                        font: Neu.theme.text.labelLarge.font
                        color: Neu.colors.ink
                    }
                    TimeLabel {
                        objectName: "fineTuneTime"
                        time: root.trim ? root.trim.fineTuneValue : 0
                        tenths: true
                    }
                    Item { Layout.fillWidth: true }
                    IconButton {
                        objectName: "fineTuneClose"
                        iconName: "close"
                        tip: "Close"
                        onClicked: root.trim.closeFineTunePanel()
                    }
                }
                // The handle moves by the keys too: the arrows by a tenth of a second, with Shift by a second.
                Control {
                    objectName: "fineTuneKeys"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    focusPolicy: Qt.StrongFocus
                    padding: 0
                    function nudge(by: real): void {
                        root.trim.setFineTune(Math.min(Math.max(fine.value + by, fine.start), fine.end))
                    }
                    Keys.onLeftPressed: event => nudge(event.modifiers & Qt.ShiftModifier ? -1 : -0.1)
                    Keys.onRightPressed: event => nudge(event.modifiers & Qt.ShiftModifier ? 1 : 0.1)
                    contentItem: PlaybackTimeline {
                        id: fine
                        objectName: "fineTuneTimeline"
                        readonly property real value: root.trim ? root.trim.fineTuneValue : 0
                        readonly property bool forStart: root.trim !== null && root.trim.fineTuneForStart
                        start: root.trim ? root.trim.windowFrom : 0
                        end: root.trim && root.trim.windowTo > root.trim.windowFrom ? root.trim.windowTo : start + 1
                        regions: [{from: start, to: value, color: forStart ? root.dim : Neu.colors.tokens.accent2},
                                  {from: value, to: end, color: forStart ? Neu.colors.tokens.accent2 : root.dim}]
                        markers: {
                            const list = [{time: value, style: "handle", color: Neu.colors.tokens.accent, draggable: true, drags: true}]
                            if (root.trim && root.trim.fineTunePlayheadShown) {
                                const at = root.trim.scrub !== undefined ? root.trim.scrub : playhead.time
                                list.push({time: Math.min(Math.max(at, start), end), style: "playhead", color: Neu.colors.ink,
                                           draggable: true, drags: true, dragEnds: true})
                            }
                            return list
                        }
                        peaks: root.trim ? root.trim.waveform : []
                        peaksStart: 0
                        peaksEnd: root.trim ? root.trim.duration : 1
                        onMarkerDragged: (index, time) => {
                            const t = Math.min(Math.max(time, start), end)
                            if (index === 0) root.trim.setFineTune(t)
                            else root.trim.scrubTo(t)
                        }
                        onMarkerReleased: (index, time) => {
                            if (index === 1) root.trim.endScrub(Math.min(Math.max(time, start), end))
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TimeLabel { objectName: "windowFrom"; time: root.trim ? root.trim.windowFrom : 0; tenths: true }
                    Item { Layout.fillWidth: true }
                    TimeLabel { objectName: "windowTo"; time: root.trim ? root.trim.windowTo : 0; tenths: true }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                SkipButton {
                    objectName: "trimSkipBack"
                    seconds: root.trim ? root.trim.skipSeconds : 15
                    onClicked: root.trim.skip(false)
                }
                PlayPauseButton {
                    objectName: "trimPlayPause"
                    playing: root.trim !== null && root.trim.previewPlaying
                    loading: root.trim !== null && root.trim.playerLoading
                    size: 48
                    prominent: true
                    onActivated: root.trim.playPause()
                }
                SkipButton {
                    objectName: "trimSkipForward"
                    forward: true
                    seconds: root.trim ? root.trim.skipSeconds : 15
                    onClicked: root.trim.skip(true)
                }
                Item { Layout.fillWidth: true }
                SpeedControl { audio: root.audio; speakerActive: false; visible: root.audio !== null }
            }

            RowLayout {
                Layout.fillWidth: true
                IconButton {
                    objectName: "trimMute"
                    iconName: PlaybackText.volumeIcon(root.trim ? root.trim.volume : 1)
                    tip: "Mute"
                    onClicked: root.trim.toggleMute()
                }
                NeuSlider {
                    objectName: "trimVolume"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: root.trim ? root.trim.volume : 1
                    onMoved: root.trim.changeVolume(value)
                }
            }
        }
    }

    RaisedButton {
        objectName: "cropButton"
        visible: root.ready
        enabled: root.trim !== null && root.trim.canCrop && !root.trim.cropping
        icon.source: "qrc:/qt/qml/Wavorly/icons/content_cut.svg"
        text: "Crop to selection"
        onClicked: root.cropAsked()
    }
}
