import QtQuick
import Wavorly.Core

// The dimming behind a modal popup (Overlay.modal: Veil {}). Qt's Material dark theme dims with a light
// grey wash, which turns a dark screen pale: the dark theme gets a dark veil, the light one Qt's own.
Rectangle {
    color: Neu.dark ? "#99000000" : "#99303030"
}
