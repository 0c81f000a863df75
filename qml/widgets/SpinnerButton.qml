import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button whose icon gives way to a small progress circle while its action runs.
Button {
    id: root

    property bool busy: false
    // The icon beside the label while not busy; empty: none.
    property string glyph
    property int spinnerSize: 18
    property bool boldLabel: false
    // False: the progress circle alone while busy.
    property bool labelWhileBusy: true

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
        }
        Label { visible: !root.busy && root.glyph.length > 0; text: root.glyph }
        Label {
            visible: !root.busy || root.labelWhileBusy
            text: root.text
            textFormat: Text.PlainText
            font.bold: root.boldLabel
        }
        Item { Layout.fillWidth: true }
    }
}
