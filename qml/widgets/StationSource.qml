import QtQuick
import Wavorly.Core

// One paged station list of the catalogue, watched for as long as this object lives: by "place",
// "tag", "country", "search" or "similar", with its key. A new key watches the new list.
QtObject {
    id: root

    property var catalogue: null
    property string kind
    property var key
    property FamilyWatch watch: null
    readonly property PagedListController controller: watch ? watch.entry : null
    property bool ready: false
    // Each watch lives in a holder of its own, so that a new key can let the old list go.
    property QtObject holder: null
    property var watchedCatalogue: null
    property string watchedKind
    property var watchedKey

    function rewatch(): void {
        if (!ready || (catalogue === watchedCatalogue && kind === watchedKind && key === watchedKey))
            return
        watchedCatalogue = catalogue
        watchedKind = kind
        watchedKey = key
        const old = holder
        holder = null
        watch = null
        if (catalogue && kind.length > 0 && key !== undefined && key !== null && key !== "") {
            holder = Qt.createQmlObject("import QtQml; QtObject {}", root)
            switch (kind) {
            case "place": watch = catalogue.watchStationsByPlace(key, holder); break
            case "tag": watch = catalogue.watchStationsByTag(key, holder); break
            case "country": watch = catalogue.watchStationsByCountry(key, holder); break
            case "search": watch = catalogue.watchSearchResults(key, holder); break
            case "similar": watch = catalogue.watchSimilarStations(key, holder); break
            }
        }
        if (old)
            old.destroy()
    }

    onCatalogueChanged: rewatch()
    onKindChanged: rewatch()
    onKeyChanged: rewatch()
    Component.onCompleted: { ready = true; rewatch() }
}
