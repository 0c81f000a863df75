import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

// The bordered drop-down of the admin console: an ink border, the theme's corners, 10 px inside left and
// right, the menu on paper and the arrow in ink.
ComboBox {
    id: root

    readonly property color ink: Material.foreground

    implicitHeight: 40
    leftPadding: 10
    rightPadding: 10 + indicator.width
    font: Neu.theme.text.bodyMedium.font

    background: Rectangle {
        color: "transparent"
        radius: Neu.colors.tokens.radius
        border.color: root.ink
        border.width: Neu.colors.tokens.borderWidth
    }
    contentItem: Text {
        text: root.displayText
        font: root.font
        color: root.ink
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Icon {
        x: root.width - width - 6
        y: (root.height - height) / 2
        iconName: "arrow_drop_down"
        size: 24
        color: root.enabled ? root.ink : Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 120 / 255)
    }
    // Material's entry with hover and press kept inside it under either renderer.
    delegate: AppMenuItem {
        required property var model
        required property var modelData
        required property int index
        width: ListView.view.width
        text: root.textRole ? (Array.isArray(root.model) ? modelData[root.textRole] : model[root.textRole]) : modelData
        Material.foreground: root.currentIndex === index ? ListView.view.contentItem.Material.accent
                                                         : ListView.view.contentItem.Material.foreground
        highlighted: root.highlightedIndex === index
        hoverEnabled: root.hoverEnabled
    }
    popup.background: Rectangle {
        color: Neu.colors.paper
        border.color: Neu.colors.ink
        border.width: Neu.colors.tokens.borderWidth
        radius: Neu.colors.tokens.radius
    }
}
