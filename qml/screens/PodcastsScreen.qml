import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The podcasts home: the user's subscribed shows, the chart with its categories and the catalogue, or
// while searching the catalogue's matches with the directory's results below; adding a show by its
// address or from an OPML file.
Page {
    id: root

    property var container: null
    property var navigator: null
    readonly property PodcastsScreenModel model: screen

    objectName: "podcastsScreen"

    PodcastsScreenModel {
        id: screen
        podcasts: root.container ? root.container.podcasts : null
        subscriptions: root.container ? root.container.subscriptions : null
        signedIn: root.container && root.container.account ? root.container.account.signedIn : false
        filePicker: root.container ? root.container.filePicker : null
        onNotice: (text, durationMs) => snack.show(text, durationMs)
        onHideNotice: snack.visible = false
        onAskForUrl: {
            urlField.text = ""
            urlDialog.open()
        }
        onUrlAdded: urlDialog.close()
        onOpenDetail: show => { if (root.navigator) root.navigator.push("PodcastDetailScreen", { show: show }) }
    }
    // Once the screen has been drawn for the first time.
    Connections {
        id: firstFrame
        target: root.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            screen.shown()
        }
    }

    header: ScreenBar {
        title: "Podcasts"
        navigator: root.navigator
        titleItem: screen.searching ? searchField : null

        IconButton {
            objectName: "podcastSearchButton"
            text: screen.searching ? "Close search" : "Search"
            iconName: screen.searching ? "close" : "search"
            onClicked: screen.toggleSearch()
        }
        ToolButton {
            background: ToolButtonSurface {}
            objectName: "podcastAddMenuButton"
            visible: !screen.searching
            text: "+"
            font.pixelSize: 26
            onClicked: addMenu.open()
            AppMenu {
                id: addMenu
                objectName: "podcastAddMenu"
                // Under the button, its right edge on the button's, and kept off the window's edge.
                x: parent.width - width
                y: parent.height
                margins: 12
                AppMenuItem {
                    objectName: "addByUrl"
                    text: "Add by URL"
                    onTriggered: screen.requestAddByUrl()
                }
                AppMenuItem {
                    objectName: "importOpml"
                    text: "Import OPML"
                    onTriggered: screen.importOpml()
                }
            }
        }
    }

    Component {
        id: searchField
        AppBarSearchField {
            objectName: "podcastSearchField"
            text: screen.searchText
            placeholderText: "Search podcasts..."
            onTextEdited: screen.searchChanged(text)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaginatedListView {
            id: list
            objectName: "podcastList"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: screen.catalog
            emptyPadding: 24
            emptyText: screen.emptyText
            leading: [leadingRows]
            hasLeading: screen.leadingRows.length > 0
            aboveItems: catalogHeader
            trailing: [trailingRows]
            hasTrailing: screen.trailingRows.length > 0
            itemDelegate: PodcastShowRow {
                required property var item
                show: item
                subtitle: screen.showSubtitle(item)
                onClicked: if (root.navigator) root.navigator.push("PodcastDetailScreen", { show: item })
            }
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    Component {
        id: leadingRows
        PodcastListRows {
            rows: screen.leadingRows
            screenModel: screen
            navigator: root.navigator
        }
    }
    Component {
        id: trailingRows
        PodcastListRows {
            rows: screen.trailingRows
            screenModel: screen
            navigator: root.navigator
        }
    }
    Component {
        id: catalogHeader
        Label {
            objectName: "podcastCatalogHeader"
            visible: text.length > 0
            height: visible ? implicitHeight : 0
            leftPadding: 16
            topPadding: 16
            bottomPadding: 4
            text: screen.catalogHeader
            font.pixelSize: 16
            font.bold: true
        }
    }

    PlainDialog {
        id: urlDialog
        objectName: "addByUrlDialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        modal: true
        title: "Add podcast by URL"
        // "Add" keeps it open until the feed is added; a failure shows under the field.
        closePolicy: screen.urlBusy ? Popup.NoAutoClose : Popup.CloseOnEscape
        onOpened: urlField.forceActiveFocus()
        Column {
            width: parent.width
            spacing: 6
            NeuTextField {
                id: urlField
                objectName: "addByUrlField"
                width: parent.width
                enabled: !screen.urlBusy
                placeholderText: "https://example.com/feed.xml"
                inputMethodHints: Qt.ImhUrlCharacters | Qt.ImhNoAutoUppercase
                onTextEdited: screen.urlEdited()
                onAccepted: screen.addByUrl(text)
            }
            Label {
                objectName: "addByUrlError"
                width: parent.width
                visible: text.length > 0
                text: screen.urlError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Neu.colors.tokens.error
            }
            BusyIndicator {
                objectName: "addByUrlBusy"
                visible: screen.urlBusy
                running: visible
                width: 28
                height: 28
            }
        }
        footer: NeuDialogButtonBox {
            RaisedButton { objectName: "addByUrlCancel"; text: "Cancel"; enabled: !screen.urlBusy; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            RaisedButton {
                objectName: "addByUrlAdd"
                text: "Add"
                enabled: !screen.urlBusy
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: screen.addByUrl(urlField.text)
            }
        }
    }

    SnackBar { id: snack }

    // Only where the container has the app's navigation (scenes built for one screen have none).
    Loader {
        active: root.container !== null && root.container.navigation !== undefined
        sourceComponent: AppDrawer {
            container: root.container
            navigator: root.navigator
            current: "podcasts"
            interactive: root.StackView.status === StackView.Active
        }
    }
}
