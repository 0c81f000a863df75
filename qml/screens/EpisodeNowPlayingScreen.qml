import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The full-screen player of a podcast episode. Without an episode loaded it pops itself.
OnDemandNowPlaying {
    id: root

    // The transcript screen belongs to the podcasts feature; its button hides until that feature exists.
    property bool transcriptsAvailable: false
    signal transcriptRequested()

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
    extraAction: transcriptsAvailable && model.hasTranscript ? transcriptButton : null
    previousTooltip: "Previous episode"
    nextTooltip: "Next episode"

    Component {
        id: transcriptButton
        ToolButton {
            objectName: "transcriptButton"
            text: PlaybackText.icon("subtitles")
            ToolTip.visible: hovered
            ToolTip.text: "Transcript"
            onClicked: root.transcriptRequested()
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
