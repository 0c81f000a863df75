import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The product, its version and build, the configured tagline and notice, feedback and the legal links.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    readonly property var about: container ? container.about : null

    objectName: "aboutScreen"

    header: ScreenBar {
        title: "About"
        navigator: root.navigator
    }

    BusyIndicator {
        objectName: "aboutLoading"
        anchors.centerIn: parent
        visible: !(root.about && root.about.ready)
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: root.about !== null && root.about.ready
        contentHeight: Math.max(height, card.height + 48)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        NeuCard {
            id: card
            objectName: "aboutCard"
            anchors.centerIn: parent
            // As wide as its content, at most the screen less the inset.
            width: Math.min(parent.width - 48, Math.max(320, content.implicitWidth + 48))
            height: content.implicitHeight + 48

            ColumnLayout {
                id: content
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 0

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "music_note"
                    size: 64
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "aboutName"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    text: "Wavorly"
                    font: Neu.theme.text.headlineMedium.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "aboutVersion"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    text: root.about ? root.about.versionLine : ""
                    textFormat: Text.PlainText
                    font: Neu.theme.text.bodyLarge.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "aboutBuild"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.about ? root.about.buildLine : ""
                    font: Neu.theme.text.bodyMedium.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "aboutTagline"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.about ? root.about.tagline : ""
                    font: Neu.theme.text.bodyMedium.font
                    color: Neu.colors.ink
                }
                TextEdit {
                    objectName: "aboutNotice"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    visible: text.length > 0
                    readOnly: true
                    selectByMouse: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: root.about ? root.about.notice : ""
                    font: Neu.theme.text.bodySmall.font
                    color: Neu.colors.ink
                    selectionColor: Neu.colors.tokens.accent
                }
                NeuButton {
                    objectName: "sendFeedback"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    iconName: "mail"
                    text: "Send feedback"
                    onClicked: if (root.navigator) root.navigator.push("FeedbackScreen", {})
                }
                Flow {
                    id: links
                    objectName: "aboutLinks"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    // Centred: as wide as its buttons in one line, wrapping only on a narrow screen.
                    Layout.preferredWidth: Math.min(naturalWidth, root.width - 96)
                    readonly property real naturalWidth: {
                        let total = 0
                        let shown = 0
                        for (let i = 0; i < children.length; ++i) {
                            const child = children[i]
                            if (child.objectName.startsWith("aboutLink_")) {
                                total += child.implicitWidth
                                shown += 1
                            }
                        }
                        return total + spacing * Math.max(0, shown - 1)
                    }
                    visible: linkRepeater.count > 0
                    spacing: 8
                    Repeater {
                        id: linkRepeater
                        model: root.about ? root.about.links : []
                        delegate: NeuButton {
                            required property var modelData
                            objectName: "aboutLink_" + modelData.key
                            variant: "text"
                            leftPadding: 10
                            rightPadding: 10
                            text: modelData.label
                            onClicked: root.about.openUrl(modelData.url)
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: root.about
        function onBrowserMissing(url) { browserAddress.show(url) }
    }
    BrowserAddressDialog {
        id: browserAddress
        parent: Overlay.overlay
    }
}
