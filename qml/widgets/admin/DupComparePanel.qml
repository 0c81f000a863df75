import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The members' catalogue records side by side, the canonical station first; a value that differs from
// it is marked and, for an adoptable field, can be copied onto the canonical station.
Item {
    id: root

    property DupCardModel card: null
    readonly property string state_: card ? card.compareState : "loading"

    objectName: "dupComparePanel"
    // The tertiary colour as text: on a light paper the theme's pastel tertiary is darkened to stay legible.
    readonly property color tertiaryText: Neu.colors.paper.hslLightness > 0.5 ? Qt.darker(Neu.theme.colorScheme.tertiary, 2.2)
                                                                               : Neu.theme.colorScheme.tertiary

    implicitHeight: state_ === "table" ? table.contentHeight + 8 : 40

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.state_ === "loading"
        running: visible
    }
    Label {
        objectName: "compareMessage"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        visible: root.state_ === "error" || root.state_ === "empty"
        text: root.state_ === "error" ? "Could not load metadata: " + root.card.compareError
                                      : "The server lists no member records for this group."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Neu.theme.text.bodySmall.font
    }
    Flickable {
        id: table
        anchors.fill: parent
        visible: root.state_ === "table"
        contentWidth: grid.implicitWidth
        contentHeight: grid.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        ScrollBar.horizontal: ScrollBar {}

        Column {
            id: grid
            spacing: 2
            Row {
                spacing: 8
                Label { width: 110; text: "Field"; font.bold: true }
                Repeater {
                    model: root.card ? root.card.compareHeadings : []
                    delegate: Label {
                        required property string modelData
                        required property int index
                        width: index === 0 ? 220 : 232
                        text: modelData
                        textFormat: Text.PlainText
                        font.bold: index === 0
                        elide: Text.ElideRight
                    }
                }
            }
            Repeater {
                model: root.card ? root.card.compareRows : []
                delegate: Row {
                    id: fieldRow
                    required property var modelData
                    objectName: "compareRow_" + modelData.key
                    spacing: 8
                    Label { width: 110; text: fieldRow.modelData.label; textFormat: Text.PlainText; opacity: 0.8 }
                    Label {
                        width: 220
                        text: fieldRow.modelData.reference
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Repeater {
                        model: fieldRow.modelData.cells
                        delegate: Row {
                            id: cell
                            required property var modelData
                            width: 232
                            Label {
                                width: 200
                                text: cell.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: cell.modelData.differs ? root.tertiaryText : Neu.colors.ink
                                font.bold: cell.modelData.differs
                            }
                            IconButton {
                                objectName: "adopt_" + fieldRow.modelData.key
                                visible: cell.modelData.adoptable
                                width: 32
                                height: 28
                                iconName: "keyboard_double_arrow_left"
                                tip: "Adopt onto canonical"
                                onClicked: root.card.adopt(cell.modelData.stationuuid, fieldRow.modelData.key)
                            }
                        }
                    }
                }
            }
        }
    }
}
