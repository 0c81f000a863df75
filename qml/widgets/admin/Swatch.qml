import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A colour field's swatch: the typed colour when it parses (the value clients are served), else the
// compiled default with a thin border.
Rectangle {
    id: root

    property bool served: false
    property string tip

    objectName: "swatch"
    implicitWidth: 36
    implicitHeight: 36
    radius: Neu.colors.tokens.radius
    border.color: Neu.colors.ink
    border.width: served ? Neu.colors.tokens.borderWidth : 1

    HoverHandler { id: hover }
    ToolTip.text: root.tip
    ToolTip.visible: hover.hovered
}
