import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The mini player at the bottom of the home and secondary screens: what is loaded, play/pause, stop,
// volume and the output. Takes no space while nothing is loaded. A tap elsewhere opens the full player.
Pane {
    id: root

    // From the container when one is given; tests hand the holders in themselves.
    property var container: null
    // Where the full-screen players open: a ScreenStack (navigator) or a plain StackView (stack).
    property var navigator: null
    property StackView stack: null
    property AudioNotifier audio: container ? container.audioPlayer : null
    property SonosNotifier sonos: container ? container.sonos : null
    property MyStationsNotifier myStations: container ? container.myStations : null
    property bool signedIn: container && container.account ? container.account.signedIn : false
    property bool sonosCast: container && container.flag ? container.flag("sonosCast").value : false
    // A capture of any station shows "REC".
    property bool captureRunning: container && container.recorder ? container.recorder.recording : false
    readonly property NowPlayingModel model: np
    readonly property color onAccent: Neu.colors.tokens.onAccent
    // In a narrow window the title comes first: the volume slider gives way to a mute button.
    readonly property bool narrow: width < 600

    signal openRequested(string screen)

    objectName: "playerBar"
    visible: np.active
    implicitHeight: np.active ? implicitContentHeight + topPadding + bottomPadding : 0
    padding: 8
    Material.foreground: onAccent
    background: Item {
        // The hard shadow falls upward by shadowOffset.
        Rectangle {
            y: -Neu.colors.tokens.shadowOffset
            width: parent.width
            height: parent.height
            color: root.onAccent
        }
        Rectangle {
            anchors.fill: parent
            color: Neu.colors.tokens.playerBarBackground
            Rectangle {
                width: parent.width
                height: Neu.colors.tokens.borderWidth
                color: root.onAccent
            }
        }
    }

    // On the bar itself: the background lies under the Pane, which takes every press before it does.
    TapHandler {
        parent: root
        onTapped: root._open()
    }

    function _open() {
        if (!np.active)
            return
        const screen = np.screen
        root.openRequested(screen)
        const props = {audio: root.audio, sonos: root.sonos}
        if (root.container) {
            props.container = root.container
        } else {
            props.sonosCast = root.sonosCast
            if (screen === "NowPlayingScreen")
                Object.assign(props, {signedIn: root.signedIn, myStations: root.myStations})
        }
        if (root.navigator)
            root.navigator.push(screen, props)
        else if (root.stack)
            root.stack.push("qrc:/qt/qml/Wavorly/screens/" + screen + ".qml", props)
    }

    NowPlayingModel {
        id: np
        audio: root.audio
        sonos: root.sonos
        captureRunning: root.captureRunning
    }

    // Made when something is first loaded, and kept: most starts show no bar.
    // The bar spans a wide window; its controls keep to the content's width, centred.
    Loader {
        objectName: "playerBarContent"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, Neu.maxContentWidth)
        active: np.active || item !== null
        sourceComponent: RowLayout {
            spacing: 8

            // The loaded item's artwork: the station's favicon, the episode's (or its show's) art, or for a
            // recording a small accent tile with a music note.
            Item {
                objectName: "playerBarArt"
                readonly property string kind: np.artKind
                readonly property string url: np.artUrl
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                StationFavicon {
                    objectName: "playerBarFavicon"
                    ink: root.onAccent
                    visible: parent.kind === "station"
                    url: parent.kind === "station" ? parent.url : ""
                    size: 36
                }
                PodcastArt {
                    objectName: "playerBarPodcastArt"
                    visible: parent.kind === "podcast"
                    url: parent.kind === "podcast" ? parent.url : ""
                    size: 36
                }
                NeuBox {
                    objectName: "playerBarRecordingArt"
                    visible: parent.kind === "recording"
                    anchors.fill: parent
                    color: Neu.colors.tokens.accent3
                    offset: 2
                    Icon {
                        anchors.centerIn: parent
                        iconName: "music_note"
                        size: 24
                        color: root.onAccent
                    }
                }
            }
            // The title and subtitle: a tap opens the full player, as a tap anywhere on the bar does, and
            // so do Enter and Space once Tab has come here.
            AbstractButton {
                id: openPlayer
                objectName: "playerBarOpen"
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Open the player"
                Accessible.description: np.title
                padding: 2
                background: Rectangle { // the focus ring
                    visible: openPlayer.visualFocus
                    color: "transparent"
                    radius: 4
                    border.width: 2
                    border.color: root.onAccent
                }
                onClicked: root._open()
                Keys.onReturnPressed: root._open()
                Keys.onEnterPressed: root._open()
                contentItem: ColumnLayout {
                    spacing: 0
                    Label {
                        objectName: "playerBarTitle"
                        Layout.fillWidth: true
                        text: np.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Neu.theme.text.bodyMedium.pixelSize
                        font.family: Neu.familyFor(text, Neu.theme.text.bodyMedium.font.family)
                        font.weight: 600
                        color: root.onAccent
                    }
                    Label {
                        objectName: "playerBarSubtitle"
                        Layout.fillWidth: true
                        text: np.subtitle
                        textFormat: Text.PlainText // stream titles come from the station
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Neu.fontFor(text, Neu.theme.text.bodySmall.font)
                        color: root.onAccent
                    }
                }
            }
            // Leads to the capture whatever plays now: the sheet names the station and stops it.
            AbstractButton {
                id: recBadge
                objectName: "recBadge"
                visible: np.showRecBadge
                focusPolicy: Qt.StrongFocus
                implicitWidth: rec.implicitWidth + 8
                implicitHeight: rec.implicitHeight + 4
                HoverTip { id: recTip; control: recBadge }
                ToolTip.visible: recTip.show
                ToolTip.delay: 600
                ToolTip.text: root.container && root.container.recorder
                              ? "Recording " + root.container.recorder.stationName : "Recording"
                Accessible.name: ToolTip.text
                background: Rectangle {
                    color: Neu.colors.tokens.accent2
                    border.width: 1.5
                    border.color: root.onAccent
                    radius: 4
                }
                contentItem: Item {
                    Label {
                        id: rec
                        anchors.centerIn: parent
                        text: "REC"
                        font.pixelSize: 10
                        font.weight: 800
                        color: root.onAccent
                    }
                }
                onClicked: {
                    if (!root.container || !root.container.recorder)
                        return
                    const sheet = captureSheet.make()
                    sheet.openedByKeys = visualFocus
                    sheet.open()
                }
            }
            SleepTimerChip {
                audio: root.audio
                onAccent: root.onAccent
            }
            IconButton {
                objectName: "playerBarSpeaker"
                visible: root.sonosCast
                iconName: np.outputIsSpeaker ? "speaker" : "speaker_outlined"
                tip: np.outputName
                onClicked: picker.open()
            }
            PlayPauseButton {
                playing: np.playing
                loading: np.loading
                size: 24
                // The spinner's accent would vanish on the accent-coloured bar.
                Material.accent: root.onAccent
                onActivated: np.playPause()
            }
            IconButton {
                objectName: "playerBarStop"
                text: "Stop"
                iconName: "stop"
                onClicked: np.stop()
            }
            Icon {
                objectName: "playerBarVolumeIcon"
                visible: !root.narrow
                iconName: np.volumeIcon
                size: 24
                color: root.onAccent
            }
            IconButton {
                objectName: "playerBarMute"
                visible: root.narrow
                text: np.volume > 0 ? "Mute" : "Unmute"
                tip: text
                iconName: np.volumeIcon
                onClicked: np.toggleMute()
            }
            NeuSlider {
                objectName: "playerBarVolume"
                visible: !root.narrow
                Layout.preferredWidth: 100
                from: 0
                to: 1
                value: np.volume
                inactiveTrack: Neu.colors.tokens.light.paper
                onMoved: np.setVolume(value)
            }
        }
    }

    LazyPopup {
        id: captureSheet
        sourceComponent: CaptureSheet {
            recorder: root.container.recorder
            parent: root.Window.window ? root.Window.window.contentItem : root
        }
    }
    LazyPopup {
        id: picker
        sourceComponent: SpeakerPicker {
            model: np
            parent: root.Window.window ? root.Window.window.contentItem : root
        }
    }
}
