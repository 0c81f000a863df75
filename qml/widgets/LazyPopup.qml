import QtQuick

// Holds a popup that is made the first time it opens and kept from then on: most runs never show the
// sheets and dialogs that wait behind a button, and each would cost start-up time. Not an item, so it
// takes no part in the layout of what holds it; the popup sets its own visual parent.
QtObject {
    id: lazy

    property Component sourceComponent: null
    property QtObject item: null

    // The popup, made now if it was not yet: for popups that open through a function of their own.
    function make(): QtObject {
        if (!item)
            item = sourceComponent.createObject(lazy)
        return item
    }
    function open() {
        make().open()
    }
}
