import QtQuick
import QtQuick.Controls
import Wavorly

// Asks "Discard changes?" before a screen with unsaved edits goes. The screen's handleBack() answers
// check(), which takes the way back over while `edited` holds (the arrow, Escape, Alt+Left and the
// mouse's back button all come through there); leave() goes back without asking, after a save or once
// the user chose to discard.
Item {
    id: root

    property bool edited: false
    property var navigator: null
    property string text: "Your changes are not saved."
    property bool _leaving: false

    function check(): bool {
        if (_leaving || !edited)
            return false
        dialog.ask("Discard changes?", root.text,
                   [{ id: "keep", label: "Keep editing" }, { id: "discard", label: "Discard", danger: true }])
        return true
    }
    function leave(): void {
        _leaving = true
        if (navigator)
            navigator.pop()
    }

    // Leaving destroys the screen and the dialog with it: it leaves once the dialog has closed.
    ChoiceDialog {
        id: dialog
        objectName: "discardDialog"
        property bool discarding: false
        parent: Overlay.overlay
        onAnswered: choice => discarding = choice === "discard"
        onClosed: if (discarding) root.leave()
    }
}
