import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A paged station list with station rows: the items loaded so far are each row's skip context.
PaginatedListView {
    id: root

    property var container: null
    property var navigator: null
    property var omitNames: null

    emptyPadding: 24
    itemDelegate: StationTile {
        required property var item
        station: item
        context: root.controller ? root.controller.model : []
        omitNames: root.omitNames
        container: root.container
        navigator: root.navigator
    }
}
