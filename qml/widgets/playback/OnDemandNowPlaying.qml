import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The shared page of the episode and recording players: artwork, titles, scrub bar, transport with
// 30-second jumps and the speed menu, and the volume and output row.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    required property NowPlayingModel model
    // Handed in by the ScreenStack that pushes the screen; tests hand the holders in themselves.
    property var container: null
    property var navigator: null
    property AudioNotifier audio: container ? container.audioPlayer : null
    property SonosNotifier sonos: container ? container.sonos : null
    property bool sonosCast: container && container.flag ? container.flag("sonosCast").value : false
    property Component artwork: null
    property string itemTitle: ""
    property int titleLines: 2
    property string subtitle: ""
    property string info: ""
    property Component extraAction: null
    property string previousTooltip: ""
    property string nextTooltip: ""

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
                Layout.preferredWidth: Math.max(0, stopButton.width + (extra.item ? extra.item.width : 0)
                                                   - (back.depth > 1 ? back.width : 0))
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                objectName: "nowPlayingTitle"
                text: "Now Playing"
                font: Neu.theme.text.titleLarge.font
            }
            Loader { id: extra; active: root.extraAction !== null; sourceComponent: root.extraAction }
            IconButton {
                id: stopButton
                objectName: "nowPlayingStop"
                iconName: "close"
                tip: "Stop"
                onClicked: root.model.stop()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 0

        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 } // shares of the free space
        Loader { Layout.alignment: Qt.AlignHCenter; sourceComponent: root.artwork }
        Label {
            objectName: "onDemandTitle"
            Layout.topMargin: 24
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.itemTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: root.titleLines
            elide: Text.ElideRight
            font.family: Neu.familyFor(text, Neu.theme.text.headlineSmall.font.family)
            font.pixelSize: Neu.theme.text.headlineSmall.pixelSize
            font.weight: 700
        }
        Label {
            objectName: "onDemandSubtitle"
            visible: root.subtitle !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Neu.fontFor(text, Neu.theme.text.titleMedium.font)
        }
        Label {
            objectName: "onDemandInfo"
            visible: root.info !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.info
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Neu.theme.text.bodyMedium.font
        }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 } // shares of the free space
        ScrubBar { Layout.fillWidth: true; model: root.model }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "skipPrevious"
                iconName: "skip_previous"
                iconSize: 32
                enabled: root.model.canSkip
                tip: root.previousTooltip
                onClicked: root.model.skipPrevious()
            }
            SkipButton { seconds: 30; onClicked: root.model.jumpBack30() }
            PlayPauseButton {
                playing: root.model.playing
                loading: root.model.loading
                size: 56
                prominent: true
                onActivated: root.model.playPause()
            }
            SkipButton { seconds: 30; forward: true; onClicked: root.model.jumpForward30() }
            IconButton {
                objectName: "skipNext"
                iconName: "skip_next"
                iconSize: 32
                enabled: root.model.canSkip
                tip: root.nextTooltip
                onClicked: root.model.skipNext()
            }
            Item { Layout.fillWidth: true }
            SpeedControl { audio: root.audio; speakerActive: root.model.outputIsSpeaker }
        }
        VolumeDeviceBar { Layout.fillWidth: true; model: root.model; audio: root.audio; sonosCast: root.sonosCast }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 } // shares of the free space
    }
}
