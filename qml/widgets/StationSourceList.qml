import QtQuick
import Wavorly.Core

// A paged station list over one list of the catalogue, watched for as long as it is shown: StationSource's
// kind ("place", "tag", "country", "search" or "similar") and key.
PagedStationList {
    id: root

    property string sourceKind
    property var sourceKey

    controller: source.controller
    emptyText: "No stations found"

    StationSource {
        id: source
        catalogue: root.container ? root.container.catalogue : null
        kind: root.sourceKind
        key: root.sourceKey
    }
}
