import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly.Core

// A switch: paper thumb; track accent3 when on, paper when off; ink outline.
Switch {
    id: root

    readonly property var style: Neu.theme.switchTheme

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 30
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        radius: height / 2
        color: root.checked ? root.style.trackOn : root.style.trackOff
        border.color: root.style.trackOutline.color
        border.width: root.style.trackOutline.width

        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: (parent.height - height) / 2
            x: root.checked ? parent.width - width - 5 : 5
            color: root.style.thumb
            border.color: root.style.trackOutline.color
            border.width: root.style.trackOutline.width
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: Neu.theme.text.bodyLarge.font
        color: root.Material.foreground
        verticalAlignment: Text.AlignVCenter
    }
}
