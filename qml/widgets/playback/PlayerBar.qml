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

    required property AudioNotifier audio
    property SonosNotifier sonos: null
    property bool sonosCast: false
    property bool captureRunning: false
    // Where the full-screen players open; without one the bar only reports the request.
    property StackView stack: null
    readonly property NowPlayingModel model: np
    readonly property color onAccent: Neu.colors.tokens.onAccent

    signal openRequested(string screen)

    objectName: "playerBar"
    visible: np.active
    implicitHeight: visible ? implicitContentHeight + topPadding + bottomPadding : 0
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
        TapHandler {
            onTapped: root._open()
        }
    }

    function _open() {
        const screen = np.screen
        root.openRequested(screen)
        if (root.stack)
            root.stack.push("qrc:/qt/qml/Wavorly/screens/" + screen + ".qml",
                            {audio: root.audio, sonos: root.sonos, sonosCast: root.sonosCast})
    }

    NowPlayingModel {
        id: np
        audio: root.audio
        sonos: root.sonos
        captureRunning: root.captureRunning
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8

        Rectangle {
            objectName: "playerBarArt"
            readonly property string kind: np.artKind
            readonly property string url: np.artUrl
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: Neu.colors.tokens.radius
            color: kind === "recording" ? Neu.colors.tokens.accent3 : "transparent"
            border.width: kind === "recording" ? Neu.colors.tokens.borderWidth : 0
            border.color: root.onAccent
            Image {
                id: art
                anchors.fill: parent
                visible: parent.kind !== "recording" && status === Image.Ready
                source: parent.kind !== "recording" ? parent.url : ""
                fillMode: Image.PreserveAspectCrop
                sourceSize: Qt.size(72, 72)
            }
            Label {
                anchors.centerIn: parent
                visible: !art.visible
                text: PlaybackText.icon("music_note")
                font.pixelSize: 20
                color: root.onAccent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "playerBarTitle"
                Layout.fillWidth: true
                text: np.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Neu.theme.text.bodyMedium.pixelSize
                font.family: Neu.theme.text.bodyMedium.family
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
                font: Neu.theme.text.bodySmall.font
                color: root.onAccent
            }
        }
        Rectangle {
            objectName: "recBadge"
            visible: np.showRecBadge
            color: Neu.colors.tokens.accent2
            border.width: 1.5
            border.color: root.onAccent
            radius: 4
            implicitWidth: rec.implicitWidth + 8
            implicitHeight: rec.implicitHeight + 4
            Label {
                id: rec
                anchors.centerIn: parent
                text: "REC"
                font.pixelSize: 10
                font.weight: 800
                color: root.onAccent
            }
        }
        SleepTimerChip {
            audio: root.audio
            onAccent: root.onAccent
        }
        ToolButton {
            objectName: "playerBarSpeaker"
            visible: root.sonosCast
            readonly property string iconName: np.outputIsSpeaker ? "speaker" : "speaker_outlined"
            text: PlaybackText.icon(iconName)
            ToolTip.visible: hovered
            ToolTip.text: np.outputName
            onClicked: picker.open()
        }
        PlayPauseButton {
            playing: np.playing
            loading: np.loading
            size: 24
            onActivated: np.playPause()
        }
        ToolButton {
            objectName: "playerBarStop"
            text: PlaybackText.icon("stop")
            onClicked: np.stop()
        }
        Label {
            objectName: "playerBarVolumeIcon"
            readonly property string iconName: np.volumeIcon
            text: PlaybackText.icon(iconName)
            font.pixelSize: 20
            color: root.onAccent
        }
        NeuSlider {
            objectName: "playerBarVolume"
            Layout.preferredWidth: 100
            from: 0
            to: 1
            value: np.volume
            inactiveTrack: Neu.colors.tokens.light.paper
            onMoved: np.setVolume(value)
        }
    }

    SpeakerPicker {
        id: picker
        model: np
        parent: root.Window.window ? root.Window.window.contentItem : root
    }
}
