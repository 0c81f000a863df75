import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A server list read page by page; it asks its controller for the next page as the user nears the end.
Item {
    id: root

    property PagedListController controller: null
    property Component header: null
    property list<Component> leading
    property Component aboveItems: null
    property Component itemDelegate: null
    property list<Component> trailing
    property string emptyText
    property real emptyPadding: 16
    // Whether the leading and trailing parts show anything; a part whose rows come and go says so here.
    property bool hasLeading: leading.length > 0
    property bool hasTrailing: trailing.length > 0
    // The list is one stop of the Tab order, its current row, and the arrows move between the rows. Off,
    // Tab goes from row to row and through each row's controls (the admin queues' cards, which hold
    // many, and whose cursor the queue's own keys move).
    property bool oneTabStop: true

    readonly property ListView listView: list

    PagedListViewModel {
        id: view
        controller: root.controller
        hasLeading: root.hasLeading
        hasTrailing: root.hasTrailing
        emptyText: root.emptyText
    }

    KeepFocusInView { flickable: list }

    ListView {
        id: list
        objectName: "pagedList"
        anchors.fill: parent
        clip: true
        model: root.controller ? root.controller.model : null
        delegate: root.itemDelegate
        ScrollBar.vertical: ScrollBar {}

        readonly property real scrollOffset: contentY - originY
        // Where the last settled position was; a layout pass moves contentY and originY one by one.
        property bool settledAtTop: true

        function reportScroll(): void {
            settledAtTop = scrollOffset <= 0
            view.scrolled(scrollOffset, contentHeight - height)
        }
        onScrollOffsetChanged: Qt.callLater(reportScroll)

        header: Column {
            width: ListView.view ? ListView.view.width : 0
            // A header that grows (the part above the items appearing) would push its own top out of view.
            onHeightChanged: if (list.settledAtTop) list.positionViewAtBeginning()

            // Unloaded, a Loader keeps the height of its last item: hidden, the Column leaves it out.
            Loader {
                width: parent.width
                active: root.header !== null
                visible: active
                sourceComponent: root.header
            }
            Repeater {
                model: root.leading
                delegate: Loader {
                    width: parent ? parent.width : 0
                    sourceComponent: modelData
                }
            }
            Loader {
                width: parent.width
                active: root.aboveItems !== null && view.showAboveItems
                sourceComponent: root.aboveItems
            }
        }

        ListKeys { view: root.oneTabStop ? list : null }
        // Else Tab between rows goes by index, whichever rows the list has made. The rows' own stops
        // would move the focus before the list heard of the key: the window's keys come here first.
        TabBetweenRows { id: rows; view: list }
        TabKeyFilter {
            item: root.oneTabStop ? null : list
            onTabPressed: (forward, focused) => accepted = rows.step(forward, focused)
        }

        footer: Column {
            readonly property int footerKind: root.controller ? root.controller.footer : PagedListController.None

            width: ListView.view ? ListView.view.width : 0

            BusyIndicator {
                objectName: "loadingSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.controller !== null && root.controller.isLoading
                running: visible
            }
            FlatButton {
                objectName: "retryLoadingMore"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.showRetry && root.controller.count > 0
                flat: true
                text: qsTr("Retry loading more")
                onClicked: root.controller.retry()
            }
            BusyIndicator {
                objectName: "loadingMoreSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: parent.footerKind === PagedListController.Spinner
                running: visible
            }
            Repeater {
                model: root.trailing
                delegate: Loader {
                    width: parent ? parent.width : 0
                    active: parent && parent.footerKind === PagedListController.Trailing
                    sourceComponent: modelData
                }
            }
            Label {
                objectName: "emptyText"
                width: parent.width
                visible: view.showEmptyText
                padding: root.emptyPadding
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.emptyMessage
            }
            FlatButton {
                objectName: "retryFirstPage"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.showRetry && root.controller.count === 0
                flat: true
                text: qsTr("Retry")
                onClicked: root.controller.retry()
            }
        }
    }
}
