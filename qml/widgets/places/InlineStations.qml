import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The stations of an unfolded place, inside the tree: rows, then its error, a spinner or "Show more".
Column {
    id: root

    property var container: null
    property var navigator: null
    property var place
    property var omitNames: []
    property int depth: 0
    // The tree's keys (ListKeys): the rows and "Show more" are its rows.
    property var keys: null

    objectName: "inlineStations"
    width: parent ? parent.width : 0

    StationSource {
        id: source
        catalogue: root.container ? root.container.catalogue : null
        kind: "place"
        key: root.place
    }
    readonly property PagedListController controller: source.controller
    // "Show more" pressed from the keys: the first row it brings takes the focus the button had, which
    // hides while the page loads.
    property bool focusNextRow: false

    BusyIndicator {
        objectName: "inlineLoading"
        visible: root.controller === null || root.controller.isLoading
        running: visible
        width: 20 + 24
        height: 20 + 24
        padding: 12
        x: root.depth * 20 + 16
    }
    Repeater {
        model: root.controller ? root.controller.model : null
        delegate: StationTile {
            required property var item
            x: root.depth * 20
            width: root.width - x
            station: item
            context: root.controller.model
            omitNames: root.omitNames
            container: root.container
            navigator: root.navigator
            listKeys: root.keys
        }
        onItemAdded: (index, item) => {
            if (!root.focusNextRow || !root.keys)
                return
            root.focusNextRow = false
            root.keys.currentRow = item
            root.keys.give(item, Qt.TabFocusReason)
        }
    }
    InlineNote {
        width: root.width
        depth: root.depth
        visible: root.controller !== null && !root.controller.isLoading && root.controller.errorText.length > 0
        text: root.controller ? "Error: " + root.controller.errorText : ""
    }
    BusyIndicator {
        visible: root.controller !== null && root.controller.isLoadingMore && root.controller.errorText.length === 0
        running: visible
        width: 44
        height: 44
        padding: 12
        x: root.depth * 20 + 16
    }
    FlatButton {
        id: showMore
        readonly property bool listRow: true
        objectName: "showMore"
        flat: true
        focusPolicy: !root.keys || root.keys.currentRow === showMore || activeFocus ? Qt.StrongFocus : Qt.NoFocus
        x: root.depth * 20 + 16
        visible: root.controller !== null && !root.controller.isLoading && !root.controller.isLoadingMore
                 && root.controller.errorText.length === 0 && root.controller.hasMore
        text: "Show more"
        onClicked: {
            root.focusNextRow = showMore.activeFocus
            root.controller.loadMore()
        }
    }
}
