import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One station candidate of the queue: identity and place, its links, the stream with a listen button,
// the catalogue station it is linked to, the resolver's leads and notes, its actions and its history.
Rectangle {
    id: root

    property var container: null
    property CandidateQueueModel queue: null
    property var candidate: null
    property bool current: false
    readonly property CandidateCardModel card: holder.card
    readonly property var v: card ? card.view : ({})
    readonly property var scheme: Neu.theme.colorScheme
    // The tertiary colour as text: on a light paper the theme's pastel tertiary is darkened to stay legible.
    readonly property color tertiaryText: Neu.colors.paper.hslLightness > 0.5 ? Qt.darker(Neu.theme.colorScheme.tertiary, 2.2)
                                                                               : Neu.theme.colorScheme.tertiary

    objectName: "candidateCard_" + (candidate ? candidate.fid : "")
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Neu.colors.paper
    border.width: current ? 3 : 1
    border.color: current ? scheme.primary : scheme.outline

    QtObject {
        id: holder
        property CandidateCardModel card: null
    }
    Component.onCompleted: {
        holder.card = root.queue.beginCard(root)
        holder.card.setCandidate(root.candidate)
    }
    onCandidateChanged: if (holder.card) holder.card.setCandidate(root.candidate)

    MouseArea {
        anchors.fill: parent
        onClicked: if (root.card) root.queue.select(root.card.fid)
    }

    // A small text; with a URL it is underlined and opens it (the card lets only web pages through).
    component Link: Label {
        id: linkLabel
        property string url
        property var card: null
        textFormat: Text.PlainText
        font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
        font.underline: url !== ""
        color: Neu.colors.ink
        elide: Text.ElideRight
        // A button over the text, so that the keys reach the link too (Enter or Space opens it).
        AbstractButton {
            objectName: "candidateLink"
            anchors.fill: parent
            enabled: linkLabel.url !== "" && linkLabel.card !== null
            focusPolicy: Qt.StrongFocus
            background: null
            Accessible.name: linkLabel.text
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: linkLabel.card.open(linkLabel.url)
        }
    }

    RowLayout {
        id: row
        x: 8
        y: 10
        width: parent.width - 20
        spacing: 4

        AppCheckBox {
            objectName: "candidateSelect"
            Layout.alignment: Qt.AlignTop
            checked: root.v.selected === true
            enabled: root.v.isLinked !== true
            onToggled: root.queue.setSelected(root.card.fid, checked)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "candidateTitle"
                    Layout.fillWidth: true
                    text: root.v.title || ""
                    textFormat: Text.PlainText
                    font: Neu.theme.text.titleMedium.font
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "candidateStatusChip"
                    readonly property string status: root.v.status || ""
                    implicitWidth: chipText.implicitWidth + 12
                    implicitHeight: chipText.implicitHeight + 4
                    radius: 4
                    color: "transparent"
                    border.width: 1
                    border.color: status === "resolved" ? root.scheme.tertiary
                                 : (status === "promoted" || status === "matched") ? root.scheme.primary
                                 : status === "rejected" ? root.scheme.error : root.scheme.outline
                    Label {
                        id: chipText
                        anchors.centerIn: parent
                        text: root.v.statusLabel || ""
                        textFormat: Text.PlainText
                        font: Neu.theme.text.labelSmall.font
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: root.v.info || []
                    delegate: Link {
                        required property var modelData
                        card: root.card
                        text: modelData.text
                        url: modelData.url
                    }
                }
            }
            RowLayout {
                visible: !!root.v.override
                Layout.fillWidth: true
                Icon { iconName: "public"; size: 18 }
                Link { card: root.card; text: root.v.override ? root.v.override.text : ""; url: root.v.override ? root.v.override.url : ""; Layout.fillWidth: true }
                Label { text: "admin override"; font.italic: true; font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize }
            }
            RowLayout {
                visible: !!root.v.website
                opacity: root.v.override ? 0.55 : 1
                Layout.fillWidth: true
                Icon { iconName: root.v.override ? "undo" : "public"; size: 18 }
                Link { card: root.card; text: root.v.website ? root.v.website.text : ""; url: root.v.website ? root.v.website.url : ""; Layout.fillWidth: true }
                Label { visible: !!root.v.override; text: "Wikidata"; font.italic: true; font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize }
            }
            RowLayout {
                objectName: "candidateStream"
                visible: (root.v.streamUrl || "") !== ""
                Layout.fillWidth: true
                Icon { iconName: "graphic_eq" }
                TextEdit {
                    Layout.fillWidth: true
                    // A long address is cut off (it scrolls), never pushing the listen button away; the
                    // margin keeps its cut end apart from the format beside it.
                    Layout.preferredWidth: 80
                    Layout.minimumWidth: 40
                    Layout.rightMargin: 8
                    text: root.v.streamUrl || ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                    color: Neu.colors.ink
                    clip: true
                }
                Label {
                    text: root.v.streamParts || ""
                    textFormat: Text.PlainText
                    font: Neu.theme.text.bodySmall.font
                }
                ListenButton {
                    objectName: "candidateListen"
                    container: root.container
                    uuids: root.v.listenUuids || []
                    onClicked: root.card.listen()
                }
            }
            Label {
                visible: text !== ""
                text: root.v.icyName || ""
                textFormat: Text.PlainText
                font.italic: true
            }
            RowLayout {
                visible: !!root.v.warning
                Layout.fillWidth: true
                Icon { Layout.alignment: Qt.AlignTop; iconName: "hearing"; size: 18; color: root.tertiaryText }
                Label {
                    objectName: "candidateWarning"
                    Layout.fillWidth: true
                    text: root.v.warning || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.tertiaryText
                }
            }
            RowLayout {
                visible: !!root.v.linked
                Layout.fillWidth: true
                Icon { iconName: "link"; size: 18 }
                Label {
                    Layout.fillWidth: true
                    text: root.v.linked || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
            }
            Repeater {
                model: root.v.hints || []
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Icon { iconName: "lightbulb"; size: 18 }
                    Link { card: root.card; text: modelData.url; url: modelData.openable ? modelData.url : "" }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.note
                        textFormat: Text.PlainText
                        font.italic: true
                        font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "copyHint"
                        iconName: "content_copy"
                        tip: "Copy URL"
                        onClicked: root.card.copy(modelData.url)
                    }
                }
            }
            TextEdit {
                visible: text !== ""
                Layout.fillWidth: true
                text: root.v.notes || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Neu.colors.ink
                font: Neu.theme.text.bodySmall.font
                height: Math.min(implicitHeight, 3 * font.pixelSize * 1.4)
                clip: true
            }
            // The actions wrap onto more lines where the card is narrow, so none falls off its edge.
            Flow {
                objectName: "candidateActions"
                Layout.fillWidth: true
                spacing: 6
                RaisedButton {
                    objectName: "candidateView"
                    visible: root.v.isLinked === true
                    icon.source: "qrc:/qt/qml/Wavorly/icons/open_in_new.svg"
                    text: "View station"
                    onClicked: root.card.details()
                }
                FlatButton {
                    objectName: "candidateEdit"
                    visible: root.v.canEdit === true
                    text: "Edit station"
                    flat: true
                    onClicked: root.card.editStation()
                }
                NeuButton {
                    objectName: "candidatePromote"
                    visible: root.v.isHeld === true
                    iconName: "arrow_upward"
                    text: "Add to catalog"
                    enabled: root.card !== null && !root.card.busy
                    onClicked: root.card.promote()
                }
                FlatButton {
                    objectName: "candidateResolve"
                    visible: root.v.isLinked !== true
                    icon.source: "qrc:/qt/qml/Wavorly/icons/search.svg"
                    text: root.card && root.card.resolving ? "Resolving\u2026" : "Resolve now"
                    flat: true
                    enabled: root.card !== null && !root.card.busy
                    onClicked: root.card.resolveNow()
                }
                FlatButton {
                    objectName: "candidateSetStream"
                    visible: root.v.isLinked !== true
                    icon.source: "qrc:/qt/qml/Wavorly/icons/edit.svg"
                    text: "Set stream"
                    flat: true
                    enabled: root.card !== null && !root.card.busy
                    onClicked: root.queue.setStream(root.card.fid)
                }
                FlatButton {
                    objectName: "candidateSetWebsite"
                    visible: root.v.isLinked !== true
                    text: "Set website"
                    flat: true
                    enabled: root.card !== null && !root.card.busy
                    onClicked: root.queue.setWebsite(root.card.fid)
                }
                FlatButton {
                    objectName: "candidateReject"
                    visible: root.v.isLinked !== true
                    icon.source: "qrc:/qt/qml/Wavorly/icons/close.svg"
                    text: "Reject"
                    flat: true
                    enabled: root.card !== null && !root.card.busy
                    onClicked: root.queue.reject(root.card.fid)
                }
                FlatButton {
                    objectName: "candidateHistory"
                    text: root.card && root.card.historyShown ? "Hide history" : "History"
                    flat: true
                    onClicked: root.card.toggleHistory()
                }
                Label {
                    height: parent.children.length > 0 ? 40 : implicitHeight
                    verticalAlignment: Text.AlignVCenter
                    text: root.v.when || ""
                    textFormat: Text.PlainText
                    font: Neu.theme.text.bodySmall.font
                    opacity: 0.8
                }
            }
            ColumnLayout {
                objectName: "candidateHistoryView"
                visible: root.card !== null && root.card.historyShown
                Layout.fillWidth: true
                BusyIndicator {
                    visible: root.card !== null && root.card.historyState === "loading"
                    running: visible
                    implicitWidth: 24
                    implicitHeight: 24
                }
                Label {
                    visible: root.card !== null && root.card.historyState === "error"
                    text: root.card ? "Could not load history: " + root.card.historyError : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Label {
                    visible: root.card !== null && root.card.historyState === "none"
                    text: "None yet"
                }
                FlatButton {
                    Layout.alignment: Qt.AlignRight
                    visible: root.card !== null && root.card.historyState === "rows"
                    text: "Copy history"
                    flat: true
                    onClicked: root.card.copyHistory()
                }
                Repeater {
                    model: root.card && root.card.historyState === "rows" ? root.card.historyRows : []
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label { Layout.preferredWidth: 140; text: modelData.stamp; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: 12 }
                        Label {
                            Layout.preferredWidth: 180
                            text: modelData.event + " · " + modelData.who
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.detail
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
