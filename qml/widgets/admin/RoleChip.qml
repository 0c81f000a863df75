import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// A compact chip of a station's state: a plain label, outlined in the theme colour of its role
// ("primary", "error", "tertiary"), or in the plain outline without one.
Rectangle {
    id: root

    property string text
    property string role
    readonly property var scheme: Neu.theme.colorScheme
    readonly property bool lightPaper: Neu.colors.paper.hslLightness > 0.5
    // On a light paper the theme's light primary (the accent) and pastel tertiary are darkened to stay visible.
    readonly property color roleColor: role === "primary" ? (lightPaper ? Qt.darker(scheme.primary, 1.8) : scheme.primary)
                                       : role === "error" ? scheme.error
                                       : role === "tertiary" ? (lightPaper ? Qt.darker(scheme.tertiary, 2.2) : scheme.tertiary)
                                       : scheme.outline

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: "transparent"
    border.width: role === "" ? 1 : 2
    border.color: roleColor

    Label {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font: Neu.theme.text.labelMedium.font
        color: Neu.colors.ink
    }
}
