import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// A whole list of countries or tags: loading, its error, or the filterable rows with their counts.
Item {
    id: root

    property CatalogueList list: null
    property var rows: []

    signal picked(var row)

    objectName: "browseList"
    Component.onCompleted: if (list) list.read()

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.list !== null && root.list.isLoading && root.list.count === 0
        running: visible
    }
    Label {
        objectName: "browseListError"
        anchors.centerIn: parent
        visible: root.list !== null && root.list.hasError
        text: root.list ? "Error: " + root.list.errorText : ""
        textFormat: Text.PlainText
    }
    // A list filled or filtered afresh has no current row, and so no Tab stop: its first row is it then.
    function keepCurrent(): void {
        const view = rowList.listView
        if (view.currentIndex < 0 && view.count > 0)
            view.currentIndex = 0
    }
    Connections {
        target: rowList.listView
        function onCountChanged() { Qt.callLater(root.keepCurrent) }
        function onCurrentIndexChanged() { Qt.callLater(root.keepCurrent) }
    }

    FilterableList {
        id: rowList
        anchors.fill: parent
        visible: root.list !== null && !root.list.hasError && !(root.list.isLoading && root.list.count === 0)
        items: root.rows
        labelProperty: "label"
        itemDelegate: ItemDelegate {
            required property var item
            required property int index
            readonly property ListView view: ListView.view
            objectName: "browseRow"
            background: RowBackground {}
            width: view ? view.width : implicitWidth
            // The list is one Tab stop, its current row; the arrows move between the rows, and Enter
            // opens one as a click does.
            focusPolicy: ListView.isCurrentItem ? Qt.StrongFocus : Qt.NoFocus
            onClicked: {
                if (view)
                    view.currentIndex = index
                root.picked(item)
            }
            // Tab back into the list finds its row where the user left it, perhaps scrolled away.
            onActiveFocusChanged: if (activeFocus && view)
                view.positionViewAtIndex(index, ListView.Contain)
            Keys.onUpPressed: step(-1)
            Keys.onDownPressed: step(1)
            function step(by: int): void {
                const next = Math.max(0, Math.min(view.count - 1, index + by))
                view.positionViewAtIndex(next, ListView.Contain)
                // Focused as Tab would, so that it shows the keys' mark, before it becomes current: the
                // list would focus it for no reason of the keys'.
                const to = view.itemAtIndex(next)
                if (to)
                    to.forceActiveFocus(Qt.TabFocusReason)
                view.currentIndex = next
            }
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: item.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label { text: item.count; opacity: 0.75 }
            }
        }
    }
}
