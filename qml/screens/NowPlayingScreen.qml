import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The full-screen player of a live station: the station, its stream title and links, the live-window
// bar, the transport row and the volume and output row. Without a station loaded it closes itself when
// it is the current page.
Page {
    id: root

    required property AudioNotifier audio
    property SonosNotifier sonos: null
    property bool sonosCast: false
    readonly property NowPlayingModel model: np

    signal stationDetailRequested()
    signal placeRequested()

    objectName: "nowPlayingScreen"

    NowPlayingModel {
        id: np
        audio: root.audio
        sonos: root.sonos
        onChanged: {
            if (!np.hasStation || np.hasEpisode || np.hasRecording)
                Qt.callLater(() => {
                    const view = root.StackView.view
                    if (view && view.currentItem === root)
                        view.pop()
                })
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Item { Layout.preferredWidth: 48 }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Now Playing"
                font: Neu.theme.text.titleLarge.font
            }
            ToolButton {
                objectName: "nowPlayingStop"
                text: PlaybackText.icon("close")
                ToolTip.visible: hovered
                ToolTip.text: "Stop"
                onClicked: np.stop()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 4
        visible: np.hasStation

        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 } // shares of the free space
        ColumnLayout {
            objectName: "stationHeader"
            Layout.fillWidth: true
            spacing: 0
            NeuBox {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 176
                implicitHeight: 176
                offset: 5
                Image {
                    id: favicon
                    anchors.fill: parent
                    anchors.margins: 8
                    source: np.favicon
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(320, 320)
                }
                Label {
                    anchors.centerIn: parent
                    visible: favicon.status !== Image.Ready
                    text: PlaybackText.icon("music_note")
                    font.pixelSize: 64
                }
            }
            Label {
                objectName: "stationName"
                Layout.topMargin: 24
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: np.stationName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Neu.theme.text.headlineSmall.family
                font.pixelSize: Neu.theme.text.headlineSmall.pixelSize
                font.weight: 700
            }
            TapHandler { onTapped: root.stationDetailRequested() }
        }
        Label {
            objectName: "streamTitle"
            visible: np.hasStreamTitle
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: np.streamTitle
            textFormat: Text.PlainText // from the stream
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: Neu.theme.text.titleMedium.font
        }
        Label {
            objectName: "placeLink"
            visible: np.placeLabel !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: np.placeLabel
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            font.family: Neu.theme.text.bodyLarge.family
            font.pixelSize: Neu.theme.text.bodyLarge.pixelSize
            font.underline: true
            TapHandler { onTapped: root.placeRequested() }
        }
        Label {
            objectName: "homepageLink"
            visible: np.homepage !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: np.homepageLabel
            textFormat: Text.PlainText
            font: Neu.theme.text.bodyMedium.font
            TapHandler { onTapped: Qt.openUrlExternally(np.homepage) }
        }
        Label {
            objectName: "formatLine"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: np.formatLine
            textFormat: Text.PlainText
        }
        Flow {
            objectName: "tagChips"
            visible: np.tags.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            spacing: 6
            Repeater {
                model: np.tags
                NeuChip { required property string modelData; text: modelData }
            }
        }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 } // shares of the free space

        // The live window: nothing when the station cannot play behind live, an inert bar while the
        // window is too short, else the reachable span with the knob.
        PlaybackTimeline {
            objectName: "liveTimeline"
            visible: np.liveMode !== 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 40 : 0
            start: 0
            end: 600
            regions: np.liveMode === 1 ? [{from: 0, to: 600, color: Neu.theme.divider.color}]
                                       : [{from: np.liveReachableStart, to: 600, color: Neu.colors.tokens.accent}]
            markers: np.liveMode === 2 ? [{time: np.liveKnob, style: "handle", color: Neu.colors.tokens.accent,
                                           draggable: false}] : []
            seekable: np.liveMode === 2
            onSeek: time => np.liveSeekAt(time)
        }

        RowLayout {
            objectName: "transportRow"
            Layout.alignment: Qt.AlignHCenter
            ToolButton {
                objectName: "previousStation"
                text: PlaybackText.icon("skip_previous")
                font.pixelSize: 32
                enabled: np.canSkip
                ToolTip.visible: hovered
                ToolTip.text: "Previous station"
                onClicked: np.skipPrevious()
            }
            SkipButton {
                visible: np.showLiveSkips
                enabled: np.liveSkipsEnabled
                seconds: 30
                onClicked: np.liveNudge(-30)
            }
            PlayPauseButton {
                playing: np.playing
                loading: np.loading
                size: 40
                onActivated: np.playPause()
            }
            SkipButton {
                visible: np.showLiveSkips
                enabled: np.liveSkipsEnabled
                seconds: 30
                forward: true
                onClicked: np.liveNudge(30)
            }
            ToolButton {
                objectName: "nextStation"
                text: PlaybackText.icon("skip_next")
                font.pixelSize: 32
                enabled: np.canSkip
                ToolTip.visible: hovered
                ToolTip.text: "Next station"
                onClicked: np.skipNext()
            }
        }
        VolumeDeviceBar { Layout.fillWidth: true; model: np; audio: root.audio; sonosCast: root.sonosCast }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 } // shares of the free space
    }
}
