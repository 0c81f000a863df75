import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// A titled panel of the configuration form with its rows stretched to its width.
NeuBox {
    id: root

    property string title
    property var rows: []

    objectName: "configSection_" + title
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 10
        Label {
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font: Neu.theme.text.titleMedium.font
        }
        Repeater {
            model: root.rows
            delegate: ConfigRow {
                required property var modelData
                Layout.fillWidth: true
                row: modelData
            }
        }
    }
}
