import QtQuick
import Wavorly.Core

// A card: paper, an ink outline, rounded corners, no shadow and no elevation.
Rectangle {
    readonly property var style: Neu.theme.card
    color: style.background
    border.color: style.borderColor
    border.width: style.borderWidth
    radius: style.radius
}
