import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The stations editors have touched, as five lists, and a search over the whole catalogue, listed or
// not. A row opens the station editor; users' stations are promoted into the catalogue and back here.
AdminPage {
    id: root

    readonly property EditorialListsModel model: bodyItem ? bodyItem.model : null

    objectName: "editorialListsScreen"
    title: "Editorial lists"
    section: "stations"

    ToolButton {
        background: ToolButtonSurface {}
        id: helpToggle
        objectName: "editorialHelpToggle"
        ToolTip.text: root.model ? root.model.helpTooltip : ""
        ToolTip.visible: hovered
        Accessible.name: ToolTip.text
        contentItem: Item {
            implicitWidth: 22
            implicitHeight: 22
            InfoIcon {
                anchors.centerIn: parent
                filled: root.model !== null && root.model.helpShown
                ink: helpToggle.Material.foreground
                hole: Neu.theme.appBar.background
            }
        }
        onClicked: if (root.model) root.model.toggleHelp()
    }
    IconButton {
        objectName: "adminRefresh"
        iconName: "refresh"
        iconSize: 24
        tip: "Refresh"
        Accessible.name: "Refresh"
        onClicked: if (root.model) root.model.refresh()
    }

    body: Component {
        Item {
            id: body
            objectName: "editorialListsBody"
            readonly property EditorialListsModel model: holder.model

            QtObject {
                id: holder
                property EditorialListsModel model: null
            }
            Component.onCompleted: holder.model = root.container.beginEditorialLists(body)

            Connections {
                target: body.model
                function onFieldCleared() { search.text = "" }
                function onEditRequested(uuid) {
                    if (root.navigator)
                        root.navigator.push("admin/StationEditorScreen", { uuid: uuid })
                }
                function onNotice(text, durationMs, actionLabel, editUuid) {
                    if (actionLabel !== "") {
                        snack.editUuid = editUuid
                        snack.showAction(text, actionLabel)
                    } else {
                        snack.show(text, durationMs)
                    }
                }
                function onUnpromoteAsked(uuid, title, text) {
                    question.uuid = uuid
                    question.title = title
                    question.text = text
                    question.open()
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Rectangle {
                    objectName: "editorialFilterBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: bar.implicitHeight + 16
                    color: Neu.colors.tokens.accent
                    OnAccentTheme {
                        anchors.fill: parent
                        ColumnLayout {
                            id: bar
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 6
                            AdminSearchField {
                                id: search
                                objectName: "editorialSearch"
                                Layout.fillWidth: true
                                query: body.model ? body.model.query : ""
                                placeholderText: body.model ? body.model.searchHint : ""
                                onAccepted: body.model.submitSearch(text)
                                onCleared: body.model.clearSearch()
                            }
                            AdminChipRow {
                                Layout.fillWidth: true
                                chips: body.model ? body.model.chips : []
                                chipPrefix: "editorialChip_"
                                onChosen: value => body.model.selectList(value)
                            }
                            Label {
                                objectName: "editorialCaption"
                                Layout.fillWidth: true
                                text: body.model ? body.model.caption : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Neu.theme.text.bodySmall.font
                            }
                        }
                    }
                }
                PaginatedListView {
                    // Its cards hold many controls each, which Tab visits.
                    oneTabStop: false
                    id: paged
                    objectName: "editorialList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    controller: body.model ? body.model.controller : null
                    emptyText: body.model ? body.model.emptyText : ""
                    header: body.model && body.model.helpShown && !body.model.searching ? helpPanel : null
                    itemDelegate: EditorialRowCard {
                        id: row
                        required property var item
                        width: ListView.view ? ListView.view.width : 0
                        view: body.model ? body.model.row(item) : ({})
                        search: body.model !== null && body.model.searching
                        busy: body.model !== null && body.model.busy.indexOf(view.uuid || "") >= 0
                        onOpened: uuid => body.model.edit(uuid)
                        onCanonicalOpened: uuid => body.model.edit(uuid)
                        onPromoteClicked: body.model.promote(item)
                        onUnpromoteClicked: body.model.askUnpromote(item)
                    }
                }
            }
            Component {
                id: helpPanel
                HelpPanel {
                    label: body.model ? body.model.helpLabel : ""
                    text: body.model ? body.model.helpText : ""
                }
            }
            SnackBar {
                id: snack
                property string editUuid
                onActionClicked: body.model.edit(editUuid)
            }
            PlainDialog {
                id: question
                property string uuid
                property string text
                objectName: "unpromoteDialog"
                modal: true
                anchors.centerIn: Overlay.overlay
                width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 480, 520)
                contentItem: Label {
                    objectName: "unpromoteDialogText"
                    text: question.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                footer: NeuDialogButtonBox {
                    FlatButton {
                        objectName: "unpromoteCancel"
                        text: "Cancel"
                        flat: true
                        DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                    }
                    NeuButton {
                        objectName: "unpromoteConfirm"
                        text: "Unpromote"
                        DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                    }
                    onAccepted: {
                        question.close()
                        body.model.unpromote(question.uuid)
                    }
                    onRejected: question.close()
                }
            }
        }
    }
}
