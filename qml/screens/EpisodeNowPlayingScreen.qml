import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The full-screen player of a podcast episode. Without an episode loaded it pops itself.
OnDemandNowPlaying {
    id: root

    // Where the transcripts come from when no container is handed in (tests).
    property TranscriptCuesProvider transcriptCues: container ? container.transcriptCues : null

    objectName: "episodeNowPlaying"
    model: NowPlayingModel { audio: root.audio; sonos: root.sonos }
    artwork: Component {
        PodcastArt {
            objectName: "episodeArt"
            url: root.model.artUrl
            size: 200
        }
    }
    itemTitle: model.title
    titleLines: 3
    subtitle: model.onDemandSubtitle
    extraAction: model.hasTranscript ? transcriptButton : null
    previousTooltip: "Previous episode"
    nextTooltip: "Next episode"

    Component {
        id: transcriptButton
        IconButton {
            objectName: "transcriptButton"
            iconName: "subtitles"
            tip: "Transcript"
            onClicked: {
                const props = { episode: root.model.episode, audio: root.audio, cueSource: root.transcriptCues }
                if (root.navigator)
                    root.navigator.push("TranscriptScreen", props)
                else if (root.StackView.view)
                    root.StackView.view.push("qrc:/qt/qml/Wavorly/screens/TranscriptScreen.qml", props)
            }
        }
    }

    Connections {
        target: root.model
        function onChanged() {
            if (!root.model.hasEpisode)
                Qt.callLater(() => { if (root.StackView.view) root.StackView.view.pop() })
        }
    }
}
