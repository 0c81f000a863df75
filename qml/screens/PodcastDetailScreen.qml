import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One show of the catalogue: artwork, title, author, the subscribe button of a signed-in user, the
// description, and the episodes with their listening progress; a tap plays an episode.
Page {
    id: root

    property var container: null
    property var navigator: null
    required property var show

    objectName: "podcastDetailScreen"

    PodcastDetailModel {
        id: detail
        podcasts: root.container ? root.container.podcasts : null
        subscriptions: root.container ? root.container.subscriptions : null
        audio: root.container ? root.container.audioPlayer : null
        signedIn: root.container && root.container.account ? root.container.account.signedIn : false
        show: root.show
        onNotice: (text, durationMs) => snack.show(text, durationMs)
    }

    header: ScreenBar {
        title: root.show.title
        navigator: root.navigator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PaginatedListView {
            objectName: "episodeList"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: detail.episodes
            header: detailHeader
            emptyText: "No episodes"
            itemDelegate: EpisodeRow {
                id: episodeRow
                required property var item
                // Read again whenever the held episode or the progress changes.
                readonly property var row: (detail.revision, detail.episodeRow(item))
                title: item.title
                subtitle: row.subtitle
                mark: row.mark
                hasProgress: row.hasProgress
                progress: row.progress
                onClicked: detail.play(item)
                EpisodeDownloadButton { episode: episodeRow.item; show: root.show }
            }
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    Component {
        id: detailHeader
        Column {
            topPadding: 16
            spacing: 12
            PodcastHeader {
                x: 16
                width: parent.width - 32
                show: root.show
                episodeCount: detail.episodeCount
            }
            SpinnerButton {
                objectName: "subscribeButton"
                x: 16
                visible: detail.signedIn
                text: detail.subscribed ? "Subscribed" : "Subscribe"
                iconName: detail.subscribed ? "check" : "add"
                busy: detail.changing
                enabled: !detail.changing
                onClicked: detail.toggleSubscription()
            }
            Label {
                objectName: "podcastDescription"
                x: 16
                width: parent.width - 32
                visible: text.length > 0
                text: detail.plainText(root.show.description)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            MenuSeparator {
                width: parent.width
                topPadding: 0
                bottomPadding: 0
            }
            Label {
                x: 16
                bottomPadding: 4
                text: "Episodes"
                font.pixelSize: 16
                font.bold: true
            }
        }
    }

    SnackBar { id: snack }
}
