import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The strip under an admin queue that names its keys.
Rectangle {
    property alias text: label.text

    objectName: "adminKeyHelp"
    implicitHeight: label.implicitHeight + 12
    color: Neu.colors.tabStrip
    Label {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: parent.width - 24
        textFormat: Text.PlainText
        font: Neu.theme.text.bodySmall.font
        elide: Text.ElideRight
    }
}
