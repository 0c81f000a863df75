import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The full-screen player of a recording. Without a recording loaded it pops itself.
OnDemandNowPlaying {
    id: root


    objectName: "recordingNowPlaying"
    // The recording is the account's: a change of account closes the screen (ScreenStack).
    readonly property bool ofAccount: true
    model: NowPlayingModel { audio: root.audio; sonos: root.sonos }
    artwork: Component {
        NeuBox {
            width: 176
            height: 176
            offset: 5
            Icon {
                anchors.centerIn: parent
                iconName: "music_note"
                size: 80
            }
        }
    }
    itemTitle: model.title
    titleLines: 2
    subtitle: model.onDemandSubtitle
    info: model.recordingInfo
    previousTooltip: "Previous recording"
    nextTooltip: "Next recording"

    Connections {
        target: root.model
        function onChanged() {
            if (!root.model.hasRecording)
                Qt.callLater(() => { if (root.StackView.view) root.StackView.view.pop() })
        }
    }
}
