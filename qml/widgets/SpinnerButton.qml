import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly

// A button of the theme whose icon gives way to a small progress circle while its action runs.
// Highlighted: the filled accent box; otherwise outlined.
NeuButton {
    id: root

    property bool busy: false
    property int spinnerSize: 18
    property bool boldLabel: false
    // False: the progress circle alone while busy.
    property bool labelWhileBusy: true

    variant: highlighted ? "filled" : "outlined"

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        BusyIndicator {
            objectName: "buttonSpinner"
            visible: root.busy
            running: visible
            implicitWidth: root.spinnerSize
            implicitHeight: root.spinnerSize
            padding: 0
            Material.accent: root.style.foreground
        }
        Icon {
            visible: !root.busy && root.iconName.length > 0
            iconName: root.iconName
            size: 20
            color: root.style.foreground
        }
        Label {
            visible: !root.busy || root.labelWhileBusy
            text: root.text
            textFormat: Text.PlainText
            font.family: root.font.family
            font.pixelSize: root.font.pixelSize
            font.bold: root.boldLabel || root.font.bold
            color: root.style.foreground
            elide: Text.ElideRight
            Layout.fillWidth: false
        }
        Item { Layout.fillWidth: true }
    }
}
