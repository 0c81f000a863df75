import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The full-screen player of a live station: the station, its stream title and links, the live-window
// bar, the transport row and the volume and output row. Without a station loaded it closes itself when
// it is the current page.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    // Handed in by the ScreenStack that pushes the screen; tests hand the holders in themselves.
    property var container: null
    property var navigator: null
    property AudioNotifier audio: container ? container.audioPlayer : null
    property SonosNotifier sonos: container ? container.sonos : null
    property MyStationsNotifier myStations: container ? container.myStations : null
    property bool signedIn: container && container.account ? container.account.signedIn : false
    property bool sonosCast: container && container.flag ? container.flag("sonosCast").value : false
    property bool liveRecording: container && container.flag ? container.flag("liveRecording").value : false
    property RecordingNotifier recorder: container ? container.recorder : null
    readonly property NowPlayingModel model: np

    objectName: "nowPlayingScreen"
    // Space pauses and resumes while this screen is on top, unless a focused button takes the key.
    Shortcut {
        sequence: "Space"
        enabled: root.StackView.status === StackView.Active && !root.buttonFocused
        onActivated: np.playPause()
    }
    readonly property bool buttonFocused: {
        const at = Window.activeFocusItem
        return at !== null && typeof at.toggle === "function"
    }

    NowPlayingModel {
        id: np
        audio: root.audio
        sonos: root.sonos
        myStations: root.myStations
        signedIn: root.signedIn
        onChanged: {
            if (!np.hasStation || np.hasEpisode || np.hasRecording)
                Qt.callLater(() => {
                    const view = root.StackView.view
                    if (view && view.currentItem === root)
                        view.pop()
                })
        }
    }
    PlaceScreenModel { id: places }

    // Captures the station into the recordings library; shows the capture's running time while it runs.
    component RecordButton: AbstractButton {
        id: button
        objectName: "recordButton"
        readonly property bool active: recordModel.active
        // Wide enough for the running time with room on both sides.
        implicitWidth: Math.max(38, elapsed.implicitWidth + 16)
        implicitHeight: recordModel.elapsedText !== "" ? 54 : 38
        focusPolicy: Qt.StrongFocus
        ToolTip.visible: hovered
        ToolTip.text: active ? "Stop recording" : "Record"
        Accessible.name: ToolTip.text

        RecordButtonModel {
            id: recordModel
            recorder: root.recorder
            station: np.station
            signedIn: root.signedIn
        }
        background: NeuBox {
            offset: 3
            radius: 9
            color: button.active ? Neu.colors.tokens.accent2 : Neu.colors.paper
            NeuFocusRing {
                control: button
                boxRadius: 9
            }
        }
        contentItem: Item {
            readonly property color ink: button.active ? Neu.colors.tokens.onAccent : Neu.colors.ink
            Column {
                anchors.centerIn: parent
                spacing: 0
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    iconName: "fiber_manual_record"
                    size: 24
                    color: parent.parent.ink
                }
                Label {
                    id: elapsed
                    objectName: "recordElapsed"
                    visible: text !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: recordModel.elapsedText
                    font.pixelSize: 10
                    font.weight: 700
                    color: parent.parent.ink
                }
            }
        }
        onClicked: {
            const notice = recordModel.tap()
            if (notice !== "" && root.container)
                root.container.messenger.showText(notice, 4000)
        }
    }

    header: RaisedBar {
        // On the accent in both themes: the app bar's on-accent ink, not the theme's.
        Material.foreground: Neu.theme.appBar.foreground
        RowLayout {
            anchors.fill: parent
            BackButton {
                id: back
                navigator: root.navigator
                view: root.StackView.view
            }
            // Balances the actions, so the title stays centred.
            Item {
                Layout.preferredWidth: Math.max(0, stopButton.width + (np.showFavourite ? favourite.width : 0)
                                                   - (back.depth > 1 ? back.width : 0))
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                objectName: "nowPlayingTitle"
                text: "Now Playing"
                font: Neu.theme.text.titleLarge.font
            }
            IconButton {
                id: favourite
                objectName: "favouriteStar"
                text: "Favourite"
                visible: np.showFavourite
                readonly property bool filled: np.favourite
                iconName: filled ? "favorite" : "favorite_border"
                onClicked: np.toggleFavourite()
            }
            IconButton {
                id: stopButton
                objectName: "nowPlayingStop"
                iconName: "close"
                tip: "Stop"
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
                StationFavicon {
                    objectName: "nowPlayingFavicon"
                    anchors.centerIn: parent
                    url: np.favicon
                    size: 160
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
                font.family: Neu.familyFor(text, Neu.theme.text.headlineSmall.font.family)
                font.pixelSize: Neu.theme.text.headlineSmall.pixelSize
                font.weight: 700
            }
            // The detail screen's play keeps the player's skip list.
            TapHandler {
                onTapped: if (root.navigator) root.navigator.push("StationDetailScreen",
                                                                 { station: np.station, context: np.stationContext })
            }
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
            font: Neu.fontFor(text, Neu.theme.text.titleMedium.font)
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
            font.family: Neu.theme.text.bodyLarge.font.family
            font.pixelSize: Neu.theme.text.bodyLarge.pixelSize
            font.underline: true
            TapHandler {
                onTapped: {
                    const found = places.placeOfStation(np.station)
                    if (found.valid && root.navigator)
                        root.navigator.push("PlaceScreen", { place: found.place, title: found.title,
                                                             parentNames: found.parentNames })
                }
            }
        }
        StationHomepageLink {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            station: np.station
            textFont: Neu.theme.text.bodyMedium.font
        }
        Label {
            objectName: "formatLine"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: np.formatLine
            textFormat: Text.PlainText
        }
        // Centred by the layout at the width the chips need, wrapping at the page's width.
        StationTagChips {
            objectName: "tagChips"
            visible: np.tags.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            tags: np.tags
            maximum: 8
            navigator: root.navigator
            container: root.container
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
            IconButton {
                objectName: "previousStation"
                iconName: "skip_previous"
                iconSize: 32
                enabled: np.canSkip
                tip: "Previous station"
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
            IconButton {
                objectName: "nextStation"
                iconName: "skip_next"
                iconSize: 32
                enabled: np.canSkip
                tip: "Next station"
                onClicked: np.skipNext()
            }
            RecordButton {
                visible: root.liveRecording
                Layout.leftMargin: 8
            }
        }
        VolumeDeviceBar { Layout.fillWidth: true; model: np; audio: root.audio; sonosCast: root.sonosCast }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 } // shares of the free space
    }
}
