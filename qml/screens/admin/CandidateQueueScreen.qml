import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The review queue of station candidates, one status at a time, worked from the keyboard or the mouse,
// with bulk adds and rejects of a selection.
AdminPage {
    id: root

    objectName: "candidateQueueScreen"
    title: "FCC wikidata"
    section: "candidates"

    IconButton {
        objectName: "candidateStatesHelp"
        iconName: "info"
        iconSize: 24
        tip: "What do the states mean?"
        onClicked: if (root.bodyItem) root.bodyItem.model.showStatesHelp()
    }
    IconButton {
        objectName: "adminRefresh"
        iconName: "refresh"
        iconSize: 24
        tip: "Refresh"
        Accessible.name: "Refresh"
        onClicked: if (root.bodyItem) root.bodyItem.model.refresh()
    }

    body: Component {
        FocusScope {
            id: body
            objectName: "candidateQueueBody"
            readonly property CandidateQueueModel model: holder.model
            focus: true

            QtObject {
                id: holder
                property CandidateQueueModel model: null
            }
            Component.onCompleted: {
                holder.model = root.container.beginCandidateQueue(body)
                keys.forceActiveFocus()
            }

            Connections {
                target: body.model
                function onNotice(text, durationMs) { snack.show(text, durationMs) }
                function onFocusSearch() { search.forceActiveFocus() }
                function onPromptRequested(kind, fid, title, fieldLabel, actionText, initial) {
                    prompt.kind = kind
                    prompt.fid = fid
                    prompt.fieldLabel = fieldLabel
                    prompt.actionText = actionText
                    prompt.ask(title, initial)
                }
                function onConfirmRequested(kind, fid, title, text, actionText) {
                    question.kind = kind
                    question.fid = fid
                    question.title = title
                    question.text = text
                    question.actionText = actionText
                    question.open()
                }
                function onStatesHelpRequested() { statesHelp.open() }
                function onScrollTo(index) {
                    const item = paged.listView.itemAtIndex(index)
                    // A card not built yet lies off the screen: shown at once, so a key acts on what is seen.
                    if (!item) {
                        scroll.stop()
                        paged.listView.positionViewAtIndex(index, ListView.Contain)
                        return
                    }
                    const view = paged.listView
                    scroll.to = Math.max(view.originY, Math.min(item.y - view.height * 0.2,
                                                                view.originY + view.contentHeight - view.height))
                    scroll.restart()
                }
                function onStationOpened(station) {
                    if (root.navigator)
                        root.navigator.push("StationDetailScreen", { station: station })
                }
                function onStationEditorOpened(uuid) {
                    if (root.navigator)
                        root.navigator.push("admin/StationEditorScreen", { uuid: uuid })
                }
            }
            NumberAnimation {
                id: scroll
                target: paged.listView
                property: "contentY"
                duration: 120
            }

            Item {
                id: keys
                objectName: "candidateQueueKeys"
                anchors.fill: parent
                focus: true
                Keys.onPressed: event => {
                    event.accepted = body.model !== null && body.model.key(event.text, event.isAutoRepeat, search.activeFocus)
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 104
                        color: Neu.colors.tokens.accent
                        OnAccentTheme {
                            anchors.fill: parent
                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 8
                                spacing: 6
                                AdminChipRow {
                                    Layout.fillWidth: true
                                    chips: body.model ? body.model.chips : []
                                    chipPrefix: "candidateChip_"
                                    onChosen: value => body.model.selectStatus(value)
                                }
                                AdminSearchField {
                                    id: search
                                    objectName: "candidateSearch"
                                    Layout.fillWidth: true
                                    query: body.model ? body.model.query : ""
                                    placeholderText: "Call sign, name, city, state, website or stream URL  ( / )"
                                    onAccepted: {
                                        body.model.submitSearch(text)
                                        keys.forceActiveFocus()
                                    }
                                    onCleared: {
                                        body.model.clearSearch()
                                        keys.forceActiveFocus()
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "candidateBulkBar"
                        Layout.fillWidth: true
                        Layout.preferredHeight: visible ? 52 : 0
                        visible: body.model !== null && body.model.selectedCount > 0
                        color: Neu.colors.tabStrip
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 8
                            Label { text: body.model ? body.model.selectedCount + " selected" : "" }
                            NeuButton {
                                objectName: "bulkAdd"
                                iconName: "arrow_upward"
                                text: "Add selected"
                                enabled: body.model !== null && !body.model.bulkBusy
                                onClicked: body.model.bulk("promote")
                            }
                            NeuButton {
                                objectName: "bulkReject"
                                variant: "outlined"
                                iconName: "close"
                                text: "Reject selected"
                                enabled: body.model !== null && !body.model.bulkBusy
                                onClicked: body.model.bulk("reject")
                            }
                            FlatButton {
                                objectName: "bulkSelectAll"
                                text: "Select all loaded"
                                flat: true
                                enabled: body.model !== null && !body.model.bulkBusy
                                onClicked: body.model.selectAllLoaded()
                            }
                            FlatButton {
                                objectName: "bulkClear"
                                text: "Clear"
                                flat: true
                                enabled: body.model !== null && !body.model.bulkBusy
                                onClicked: body.model.clearSelection()
                            }
                            Item { Layout.fillWidth: true }
                            BusyIndicator {
                                visible: body.model !== null && body.model.bulkBusy
                                running: visible
                                implicitWidth: 28
                                implicitHeight: 28
                            }
                        }
                    }
                    PaginatedListView {
                        // Its cards hold many controls each, which Tab visits; the queue's keys move its cursor.
                        oneTabStop: false
                        id: paged
                        objectName: "candidateList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        controller: body.model ? body.model.controller : null
                        emptyText: "No candidates here"
                        itemDelegate: Item {
                            id: row
                            required property var item
                            required property int index
                            width: ListView.view ? ListView.view.width : 0
                            implicitHeight: card.implicitHeight + 8
                            height: implicitHeight
                            CandidateCard {
                                id: card
                                x: 12
                                y: 4
                                width: parent.width - 24
                                container: root.container
                                queue: body.model
                                candidate: row.item
                                current: body.model !== null && body.model.cursor === row.index
                            }
                        }
                    }
                    AdminKeyHelp {
                        Layout.fillWidth: true
                        text: body.model ? body.model.keyHelp : ""
                    }
                }
            }
            SnackBar { id: snack }
            // A closed dialog leaves the focus with the control that opened it; the keys take it when
            // that control went with the answer.
            AdminTextPrompt {
                id: prompt
                property string kind
                property var fid: 0
                onSubmitted: text => body.model.answer(kind, fid, text)
                onClosed: if (!keys.activeFocus) keys.forceActiveFocus()
            }
            PlainDialog {
                id: question
                property string kind
                property var fid: 0
                property string text
                property string actionText
                objectName: "adminQuestion"
                modal: true
                anchors.centerIn: Overlay.overlay
                width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 480, 520)
                contentItem: Label {
                    text: question.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                footer: NeuDialogButtonBox {
                    FlatButton { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
                    RaisedButton {
                        objectName: "adminQuestionAction"
                        text: question.actionText
                        highlighted: true
                        DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    }
                    onAccepted: {
                        question.close()
                        body.model.answer(question.kind, question.fid, "")
                    }
                    onRejected: question.close()
                }
                onClosed: if (!keys.activeFocus) keys.forceActiveFocus()
            }
            CandidateStatesHelp { id: statesHelp; onClosed: if (!keys.activeFocus) keys.forceActiveFocus() }
        }
    }
}
