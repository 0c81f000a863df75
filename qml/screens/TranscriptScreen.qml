import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The transcript of one episode. While the player holds that episode it highlights the paragraph being
// heard and keeps it in view; a tap seeks there, a long press or right click syncs the timing to it.
Page {
    id: root

    property var container: null
    property var navigator: null
    required property var episode
    // Handed in by the container, or by tests and the episode player when there is none.
    property AudioNotifier audio: container ? container.audioPlayer : null
    property TranscriptCuesProvider cueSource: container ? container.transcriptCues : null
    readonly property TranscriptScreenModel model: screenModel

    objectName: "transcriptScreen"

    TranscriptScreenModel {
        id: screenModel
        audio: root.audio
        cueSource: root.cueSource
        episode: root.episode
        onNotice: (text, durationMs) => snack.show(text, durationMs)
        onScrollRequested: index => scroller.request(index)
    }

    header: ScreenBar {
        title: screenModel.title
        navigator: root.navigator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: area
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true

            KeepFocusInView { flickable: list }

            BusyIndicator {
                objectName: "transcriptSpinner"
                anchors.centerIn: parent
                visible: running
                running: screenModel.area === "loading"
            }
            Label {
                objectName: "transcriptMessage"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: screenModel.area === "none" || screenModel.area === "empty"
                text: screenModel.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Column {
                anchors.centerIn: parent
                visible: screenModel.area === "failed"
                spacing: 12
                Label {
                    objectName: "transcriptError"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screenModel.message
                    textFormat: Text.PlainText
                }
                RaisedButton {
                    objectName: "transcriptRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screenModel.retryText
                    onClicked: screenModel.retry()
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: screenModel.area === "ready"

                Rectangle {
                    objectName: "adBanner"
                    Layout.fillWidth: true
                    visible: screenModel.bannerShown
                    implicitHeight: bannerRow.implicitHeight + 20
                    color: Neu.theme.card.background
                    RowLayout {
                        id: bannerRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 16
                        Label {
                            objectName: "adBannerText"
                            Layout.fillWidth: true
                            text: screenModel.bannerText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        FlatButton {
                            objectName: "adBannerDismiss"
                            flat: true
                            text: screenModel.dismissText
                            onClicked: screenModel.dismissBanner()
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: Neu.colors.tokens.borderWidth
                        color: Neu.colors.ink
                    }
                }

                ListView {
                    id: list
                    objectName: "transcriptList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    topMargin: 8
                    bottomMargin: 8
                    model: screenModel.rows
                    // One stop of the Tab order, its current paragraph; the arrows move between them.
                    ListKeys { id: listKeys; view: list }
                    // Drags, flicks and wheel turns are the user's; the screen's own scrolls animate contentY.
                    onMovementStarted: {
                        scroller.stop()
                        screenModel.userScrolled()
                    }
                    delegate: TranscriptParagraph {
                        width: ListView.view.width
                        active: index === screenModel.activeIndex
                        actionable: screenModel.current && modelData.timed
                        onTapped: screenModel.tap(index)
                        onAligned: screenModel.align(index)
                        // Moving through the paragraphs with the keys is a scroll of the user's, as a drag is.
                        // The paragraph that plays is where following reads too.
                        onReachedByKeys: {
                            if (index === screenModel.activeIndex)
                                return
                            scroller.stop()
                            screenModel.userScrolled()
                        }
                    }
                    // Dragging the bar is a scroll of the user's too.
                    ScrollBar.vertical: ScrollBar {
                        objectName: "transcriptScrollBar"
                        onPressedChanged: {
                            if (pressed) {
                                scroller.stop()
                                screenModel.userScrolled()
                            }
                        }
                    }
                }
            }

            FloatingButton {
                id: followButton
                objectName: "followButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                visible: screenModel.followShown && screenModel.area === "ready"
                highlighted: true
                radius: height / 2
                leftPadding: 20
                rightPadding: 20
                Material.elevation: 6
                text: screenModel.followText
                // The accent fill takes the on-accent ink in both themes, as the app bar does.
                contentItem: Row {
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "format_align_center"
                        size: 20
                        color: Neu.colors.tokens.onAccent
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: followButton.text
                        font: followButton.font
                        color: Neu.colors.tokens.onAccent
                    }
                }
                onClicked: {
                    const byKeys = followButton.visualFocus
                    screenModel.follow()
                    // The button goes once it is pressed: the keys go on from the paragraph that plays,
                    // not from one the user had read on to, which would stop following again.
                    if (byKeys && screenModel.activeIndex >= 0) {
                        list.currentIndex = screenModel.activeIndex
                        listKeys.give(listKeys.currentStop(), Qt.TabFocusReason)
                    }
                }
            }

            SnackBar { id: snack }
        }

        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    // Puts the row at 30 % of the viewport once the list has laid it out. A row outside the built range
    // (far from what is shown) is first brought in by index, then eased to its place.
    QtObject {
        id: scroller
        property int pending: -1
        function request(index: int): void {
            pending = index
            Qt.callLater(run)
        }
        function stop(): void {
            pending = -1
            animation.stop()
        }
        function run(): void {
            const index = pending
            pending = -1
            if (index < 0 || !screenModel.following)
                return
            list.forceLayout()
            let row = list.itemAtIndex(index)
            if (!row) {
                animation.stop()
                list.positionViewAtIndex(index, ListView.Center)
                list.forceLayout()
                row = list.itemAtIndex(index)
                if (!row)
                    return
            }
            const top = list.originY - list.topMargin
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
            const target = row.y - 0.3 * (list.height - row.height)
            animation.from = list.contentY
            animation.to = Math.max(top, Math.min(bottom, target))
            animation.restart()
        }
    }
    NumberAnimation {
        id: animation
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.InOutQuad
    }
}
