import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One duplicate group of the queue: its members with the canonical star and the merge check boxes,
// its decisions, and the metadata comparison with field adoption.
Rectangle {
    id: root

    property var container: null
    property DupQueueModel queue: null
    property var group: null
    property bool current: false
    readonly property DupCardModel card: holder.card
    readonly property var scheme: Neu.theme.colorScheme
    // The tertiary colour as text: on a light paper the theme's pastel tertiary is darkened to stay legible.
    readonly property color tertiaryText: Neu.colors.paper.hslLightness > 0.5 ? Qt.darker(Neu.theme.colorScheme.tertiary, 2.2)
                                                                               : Neu.theme.colorScheme.tertiary

    objectName: "dupCard_" + (group ? group.id : "")
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Neu.colors.paper
    border.width: current ? 3 : 1
    border.color: current ? scheme.primary : scheme.outline

    QtObject {
        id: holder
        property DupCardModel card: null
    }
    Component.onCompleted: {
        holder.card = root.queue.beginCard(root)
        holder.card.setGroup(root.group)
    }
    onGroupChanged: if (holder.card) holder.card.setGroup(root.group)

    MouseArea {
        anchors.fill: parent
        onClicked: if (root.queue && root.group) root.queue.select(root.group.id)
    }

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label { text: root.card ? "#" + root.card.groupId : ""; textFormat: Text.PlainText; font.bold: true }
            Rectangle {
                objectName: "dupStatusChip"
                readonly property string status: root.card ? root.card.status : ""
                implicitWidth: statusText.implicitWidth + 12
                implicitHeight: statusText.implicitHeight + 4
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: status === "pending" ? root.scheme.tertiary
                             : (status === "confirmed" || status === "auto_merged") ? root.scheme.primary
                             : status === "rejected" ? root.scheme.error : root.scheme.outline
                Label {
                    id: statusText
                    anchors.centerIn: parent
                    text: parent.status
                    textFormat: Text.PlainText
                    font: Neu.theme.text.labelSmall.font
                }
            }
            Label {
                Layout.fillWidth: true
                text: root.card ? root.card.classLabel : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Label { text: root.card ? root.card.countText : ""; textFormat: Text.PlainText; opacity: 0.8 }
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: root.card ? root.card.notes : ""
            textFormat: Text.PlainText
            font.italic: true
            font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
            wrapMode: Text.Wrap
        }
        Repeater {
            model: root.card ? root.card.members : []
            delegate: RowLayout {
                id: member
                required property var modelData
                objectName: "dupMember_" + modelData.stationuuid
                Layout.fillWidth: true
                spacing: 4
                IconButton {
                    objectName: "canonicalStar"
                    // The canonical member's star stays filled and coloured while it cannot be pressed.
                    opacity: member.modelData.canonical ? 1 : (enabled ? 1 : 0.5)
                    iconName: member.modelData.canonical ? "star" : "star_border"
                    enabled: member.modelData.starEnabled
                    iconColor: member.modelData.canonical ? root.scheme.primary : Neu.colors.ink
                    tip: member.modelData.canonical ? "Canonical (kept)" : "Make canonical"
                    onClicked: root.card.makeCanonical(member.modelData.stationuuid)
                }
                AppCheckBox {
                    objectName: "mergeCheck"
                    checked: !member.modelData.excluded
                    enabled: member.modelData.checkEnabled
                    onToggled: root.card.setIncluded(member.modelData.stationuuid, checked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: member.modelData.name
                        textFormat: Text.PlainText
                        font.bold: member.modelData.canonical
                        font.strikeout: member.modelData.excluded
                        elide: Text.ElideRight
                    }
                    // The whole address, on further lines where a narrow card has no room for it.
                    TextEdit {
                        objectName: "dupMemberUrl"
                        Layout.fillWidth: true
                        text: member.modelData.url
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        font.family: "monospace"
                        font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                        color: Neu.colors.ink
                        wrapMode: TextEdit.WrapAnywhere
                    }
                }
                Label {
                    Layout.preferredWidth: 120
                    horizontalAlignment: Text.AlignRight
                    text: member.modelData.votes
                    textFormat: Text.PlainText
                }
                ListenButton {
                    container: root.container
                    uuids: [member.modelData.stationuuid]
                    onClicked: root.card.listen(member.modelData.stationuuid)
                }
                IconButton {
                    objectName: "stationDetails"
                    iconName: "open_in_new"
                    tip: "Station details"
                    onClicked: root.card.details(member.modelData.stationuuid)
                }
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            NeuButton {
                objectName: "dupConfirm"
                visible: root.card !== null && root.card.canConfirm
                iconName: "merge"
                text: root.card ? root.card.confirmText : ""
                enabled: root.card !== null && root.card.confirmEnabled
                onClicked: root.card.confirm()
            }
            FlatButton {
                objectName: "dupReject"
                visible: root.card !== null && root.card.isPending
                icon.source: "qrc:/qt/qml/Wavorly/icons/close.svg"
                text: "Reject"
                flat: true
                enabled: root.card !== null && !root.card.busy
                onClicked: root.queue.rejectRequested(root.card.groupId)
            }
            FlatButton {
                objectName: "dupUndo"
                visible: root.card !== null && root.card.isMerged
                icon.source: "qrc:/qt/qml/Wavorly/icons/undo.svg"
                text: "Undo merge"
                flat: true
                enabled: root.card !== null && !root.card.busy
                onClicked: root.card.undo()
            }
            FlatButton {
                objectName: "dupCompare"
                icon.source: root.card && root.card.compareOpen ? "qrc:/qt/qml/Wavorly/icons/expand_less.svg" : "qrc:/qt/qml/Wavorly/icons/compare.svg"
                text: root.card && root.card.compareOpen ? "Hide metadata" : "Compare metadata"
                flat: true
                onClicked: root.card.toggleCompare()
            }
            Label {
                visible: text !== ""
                height: parent.children[0].height
                verticalAlignment: Text.AlignVCenter
                text: root.card ? root.card.decidedText : ""
                textFormat: Text.PlainText
                opacity: 0.8
                font: Neu.theme.text.bodySmall.font
            }
        }
        Loader {
            Layout.fillWidth: true
            active: root.card !== null && root.card.compareOpen
            visible: active
            sourceComponent: DupComparePanel { card: root.card }
        }
    }
}
