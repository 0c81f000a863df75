import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The duplicate groups, worked from the keyboard or the mouse: confirm a merge, choose another
// canonical station, leave members out, reject a group or undo a merge.
AdminPage {
    id: root

    objectName: "dupQueueScreen"
    title: "Duplicates"
    section: "dups"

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
            objectName: "dupQueueBody"
            readonly property DupQueueModel model: holder.model
            focus: true

            QtObject {
                id: holder
                property DupQueueModel model: null
            }
            Component.onCompleted: {
                holder.model = root.container.beginDupQueue(body)
                keys.forceActiveFocus()
            }

            Connections {
                target: body.model
                function onNotice(text, durationMs) { snack.show(text, durationMs) }
                function onFocusSearch() { search.forceActiveFocus() }
                function onRejectRequested(groupId) {
                    rejectPrompt.groupId = groupId
                    rejectPrompt.ask("Reject #" + groupId, "")
                }
                function onScrollTo(index) {
                    const item = paged.listView.itemAtIndex(index)
                    // A card not built yet lies off the screen: shown at once, so a key acts on what is seen.
                    if (!item) {
                        scroll.stop()
                        paged.listView.positionViewAtIndex(index, ListView.Contain)
                        return
                    }
                    const view = paged.listView
                    const target = Math.max(view.originY, Math.min(item.y - view.height * 0.2,
                                                                   view.originY + view.contentHeight - view.height))
                    scroll.to = target
                    scroll.restart()
                }
                function onStationOpened(station) {
                    if (root.navigator)
                        root.navigator.push("StationDetailScreen", { station: station })
                }
            }
            NumberAnimation {
                id: scroll
                target: paged.listView
                property: "contentY"
                duration: 120
            }

            // Key-down events with a command character, unless the search field has the focus.
            Item {
                id: keys
                objectName: "dupQueueKeys"
                anchors.fill: parent
                focus: true
                Keys.onPressed: event => {
                    event.accepted = body.model !== null && body.model.key(event.text, event.isAutoRepeat, search.activeFocus)
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    Rectangle {
                        objectName: "dupFilterBar"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 104
                        color: Neu.colors.tokens.accent
                        OnAccentTheme {
                            anchors.fill: parent
                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 8
                                spacing: 6
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    AdminChipRow {
                                        Layout.fillWidth: true
                                        chips: body.model ? body.model.chips : []
                                        chipPrefix: "dupClassChip_"
                                        onChosen: value => body.model.selectClass(value)
                                    }
                                    NeuDropdown {
                                        objectName: "dupStatusFilter"
                                        Material.foreground: Neu.onAccent.ink
                                        model: body.model ? body.model.statuses : []
                                        currentIndex: body.model ? body.model.statuses.indexOf(body.model.status) : 0
                                        onActivated: index => body.model.selectStatus(body.model.statuses[index])
                                    }
                                }
                                AdminSearchField {
                                    id: search
                                    objectName: "dupSearch"
                                    Layout.fillWidth: true
                                    query: body.model ? body.model.query : ""
                                    placeholderText: "Find by station name or URL  ( / )"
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
                    PaginatedListView {
                        // Its cards hold many controls each, which Tab visits; the queue's keys move its cursor.
                        oneTabStop: false
                        id: paged
                        objectName: "dupList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        controller: body.model ? body.model.controller : null
                        emptyText: "No groups here"
                        itemDelegate: Item {
                            id: row
                            required property var item
                            required property int index
                            width: ListView.view ? ListView.view.width : 0
                            implicitHeight: card.implicitHeight + 8
                            height: implicitHeight
                            DupCard {
                                id: card
                                x: 12
                                y: 4
                                width: parent.width - 24
                                container: root.container
                                queue: body.model
                                group: row.item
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
            AdminTextPrompt {
                id: rejectPrompt
                property var groupId: 0
                fieldLabel: "Why (optional)"
                actionText: "Reject"
                onSubmitted: text => body.model.reject(groupId, text)
                // The control that opened it takes the focus back; the keys take it when that went.
                onClosed: if (!keys.activeFocus) keys.forceActiveFocus()
            }
        }
    }
}
