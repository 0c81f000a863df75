import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// Upstream against what the catalogue serves, one row per field; an effective value that differs is
// drawn in the tertiary colour. Wider than the page, it scrolls sideways.
Flickable {
    id: root

    // Each: key, raw, effective, differs.
    property var rows: []
    readonly property int cellWidth: 260
    // The tertiary colour as text: on a light paper the theme's pastel tertiary is darkened to stay legible.
    readonly property color tertiaryText: Neu.colors.paper.hslLightness > 0.5 ? Qt.darker(Neu.theme.colorScheme.tertiary, 2.2)
                                                                               : Neu.theme.colorScheme.tertiary

    objectName: "compareTable"
    implicitHeight: grid.implicitHeight + (contentWidth > width ? 12 : 0)
    contentWidth: grid.implicitWidth
    contentHeight: grid.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.horizontal: ScrollBar {}

    Column {
        id: grid
        spacing: 0
        Row {
            spacing: 12
            bottomPadding: 6
            Label { width: 110; text: "Field"; font.bold: true }
            Label { width: root.cellWidth; text: "Raw (upstream)"; font.bold: true }
            Label { width: root.cellWidth; text: "Effective"; font.bold: true }
        }
        Rectangle { width: grid.width; height: 1; color: Neu.theme.colorScheme.outline; opacity: 0.5 }
        Repeater {
            model: root.rows
            delegate: Row {
                id: fieldRow
                required property var modelData
                objectName: "compareRow_" + modelData.key
                spacing: 12
                topPadding: 4
                bottomPadding: 4
                Label {
                    width: 110
                    text: fieldRow.modelData.key
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                    opacity: 0.8
                }
                Label {
                    objectName: "compareRaw"
                    width: root.cellWidth
                    text: fieldRow.modelData.raw
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font: Neu.theme.text.bodySmall.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "compareEffective"
                    width: root.cellWidth
                    text: fieldRow.modelData.effective
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Neu.theme.text.bodySmall.font.family
                    font.pixelSize: Neu.theme.text.bodySmall.font.pixelSize
                    font.bold: fieldRow.modelData.differs
                    color: fieldRow.modelData.differs ? root.tertiaryText : Neu.colors.ink
                }
            }
        }
    }
}
