import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core

// What a list is for: a bordered box with an info icon, the list's label and its help text; it scrolls
// with the rows.
Item {
    id: root

    property string label
    property string text

    objectName: "helpPanel"
    implicitHeight: box.implicitHeight + 16

    Rectangle {
        id: box
        x: 12
        y: 8
        width: parent.width - 24
        implicitHeight: column.implicitHeight + 24
        radius: 8
        color: Neu.colors.tabStrip
        border.color: Neu.theme.divider.color
        border.width: 1

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 6
            RowLayout {
                spacing: 8
                InfoIcon {
                    filled: false
                    ink: Neu.colors.ink
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Label {
                    objectName: "helpPanelLabel"
                    text: root.label
                    textFormat: Text.PlainText
                    font: Neu.theme.text.titleSmall.font
                    color: Neu.colors.ink
                }
            }
            Label {
                objectName: "helpPanelText"
                Layout.fillWidth: true
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Neu.theme.text.bodyMedium.font
                color: Neu.colors.ink
            }
        }
    }
}
