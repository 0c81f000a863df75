import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A button of the theme: "filled" (accent), "outlined" (paper) or "text" (no box).
Button {
    id: root

    property string variant: "filled"
    // An icon of the set before the label; empty: none.
    property string iconName

    readonly property var style: variant === "outlined" ? Neu.theme.outlinedButton
                                 : variant === "text" ? Neu.theme.textButton
                                 : Neu.theme.filledButton

    implicitHeight: 44
    leftPadding: 18
    rightPadding: 18
    font: style.text.font
    opacity: enabled ? 1 : 0.5

    background: Rectangle {
        color: root.style.background
        border.color: root.style.borderColor
        border.width: root.style.borderWidth
        radius: root.style.radius
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Neu.theme.tabBar.pressedOverlay
            visible: root.down
        }
        NeuFocusRing {
            control: root
            boxRadius: root.style.radius
        }
    }
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Icon {
            visible: root.iconName.length > 0
            iconName: root.iconName
            size: 20
            color: root.style.foreground
        }
        Text {
            text: root.text
            font: root.font
            color: root.style.foreground
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            // As wide as the label, narrower (elided) when the button is; rounded up, because the layout
            // snaps to whole pixels and a fraction less than the text's width elides it.
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
        Item { Layout.fillWidth: true }
    }
}
