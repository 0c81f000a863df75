import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A show found in the directory or the chart, read from its feed: the header, "Subscribe" (which adds
// the feed and opens the show in its place), and the feed's episodes.
Page {
    id: root

    property var container: null
    property var navigator: null
    required property var show

    objectName: "podcastPreviewScreen"

    PodcastPreviewModel {
        id: preview
        podcasts: root.container ? root.container.podcasts : null
        subscriptions: root.container ? root.container.subscriptions : null
        signedIn: root.container && root.container.account ? root.container.account.signedIn : false
        show: root.show
        onNotice: (text, durationMs) => snack.show(text, durationMs)
        onSubscribed: show => { if (root.navigator) root.navigator.replaceFocusing("PodcastDetailScreen", { show: show }, "subscribeButton") }
    }

    header: ScreenBar {
        title: preview.shown.title
        navigator: root.navigator
    }

    KeepFocusInView { flickable: previewList }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ListView {
            id: previewList
            objectName: "previewList"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: ScrollBar {}
            model: preview.status === "loaded" ? preview.episodeRows : []
            header: previewHeader
            // One stop of the Tab order, its current row; the arrows move between the rows.
            ListKeys { view: previewList }
            delegate: EpisodeRow {
                required property var modelData
                mark: "article"
                title: modelData.title
                subtitle: modelData.subtitle
                hoverEnabled: false
                down: false
            }
            footer: Column {
                width: ListView.view ? ListView.view.width : 0
                BusyIndicator {
                    objectName: "previewLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: preview.status === "loading"
                    running: visible
                }
                Label {
                    objectName: "previewNoEpisodes"
                    width: parent.width
                    padding: 24
                    horizontalAlignment: Text.AlignHCenter
                    visible: preview.status === "loaded" && preview.episodeRows.length === 0
                    text: "No episodes"
                }
                Label {
                    objectName: "previewFailed"
                    width: parent.width
                    topPadding: 24
                    horizontalAlignment: Text.AlignHCenter
                    visible: preview.status === "failed"
                    text: "Could not load this feed"
                }
                FlatButton {
                    objectName: "previewRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: preview.status === "failed"
                    flat: true
                    text: "Retry"
                    onClicked: preview.retry()
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    Component {
        id: previewHeader
        Column {
            width: ListView.view ? ListView.view.width : 0
            topPadding: 16
            bottomPadding: 12
            spacing: 12
            PodcastHeader {
                x: 16
                width: parent.width - 32
                show: preview.shown
                episodeCount: preview.episodeCount
            }
            SpinnerButton {
                objectName: "previewSubscribe"
                x: 16
                highlighted: true
                text: "Subscribe"
                iconName: "add"
                busy: preview.busy
                spinnerSize: 16
                enabled: !preview.busy
                onClicked: preview.subscribe()
            }
            Label {
                objectName: "podcastDescription"
                x: 16
                width: parent.width - 32
                visible: text.length > 0
                text: preview.plainText(preview.shown.description)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }

    SnackBar { id: snack }
}
