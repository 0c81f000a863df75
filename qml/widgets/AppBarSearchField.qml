import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// The search field that takes the app bar's title while a search is open: no border, the text in the
// bar's foreground at weight 600 and the hint dimmed, focused as soon as it shows.
TextField {
    id: root

    readonly property color onAccent: Neu.colors.tokens.onAccent

    objectName: "searchField"
    color: onAccent
    placeholderTextColor: Qt.rgba(onAccent.r, onAccent.g, onAccent.b, 140 / 255)
    Material.accent: onAccent
    font.family: Neu.theme.text.bodyLarge.font.family
    font.pixelSize: Neu.theme.text.bodyLarge.pixelSize
    font.weight: 600
    background: Item {}
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
}
