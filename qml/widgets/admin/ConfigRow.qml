import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One row of a configuration form section: a labelled field (text, number, colour with its swatch, id
// list), a flag switch, or a small text. Fields send the administrator's own edits and take their text
// again only when the editor refills them.
ColumnLayout {
    id: root

    required property ClientConfigRow row
    readonly property bool isField: row.kind !== "note" && row.kind !== "flag"

    objectName: row.kind === "note" ? "configNote" : "configRow_" + row.key
    spacing: 2

    Label {
        objectName: "configNoteText"
        Layout.fillWidth: true
        visible: root.row.kind === "note"
        text: root.row.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Neu.theme.text.bodySmall.font
        opacity: 0.8
    }
    Loader {
        active: root.row.kind === "flag"
        visible: active
        sourceComponent: NeuSwitch {
            objectName: "configFlag_" + root.row.label
            topPadding: 2
            bottomPadding: 2
            text: root.row.label
            checked: root.row.checked
            onToggled: root.row.toggle(checked)
        }
    }
    Label {
        Layout.fillWidth: true
        visible: root.isField
        text: root.row.label
        textFormat: Text.PlainText
        font: Neu.theme.text.bodySmall.font
        elide: Text.ElideRight
    }
    Loader {
        Layout.fillWidth: true
        active: root.isField && !root.row.multiline
        visible: active
        sourceComponent: RowLayout {
            spacing: 8
            NeuTextField {
                objectName: "configField"
                Layout.fillWidth: true
                implicitHeight: 40
                text: root.row.text
                placeholderText: root.row.hint
                inputMethodHints: root.row.kind === "number" ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
                onTextEdited: root.row.edit(text)
            }
            Swatch {
                visible: root.row.kind === "color"
                color: root.row.swatchColor
                served: root.row.swatchServed
                tip: root.row.swatchTip
            }
        }
    }
    Loader {
        Layout.fillWidth: true
        active: root.isField && root.row.multiline
        visible: active
        sourceComponent: FormTextArea {
            id: area
            objectName: "configArea"
            // At least two lines, growing with the text.
            implicitHeight: Math.max(contentHeight, font.pixelSize * 2 * 1.4) + topPadding + bottomPadding
            text: root.row.text
            placeholderText: root.row.hint
            wrapMode: TextEdit.Wrap
            font: Neu.theme.text.bodyLarge.font
            color: Material.foreground
            leftPadding: 12
            rightPadding: 12
            background: Rectangle {
                color: "transparent"
                radius: Neu.theme.input.radius
                border.color: area.Material.foreground
                border.width: area.activeFocus ? Neu.theme.input.focusedBorder.width : Neu.theme.input.enabledBorder.width
            }
            // A text area has no edit signal of its own; the row ignores the refills coming back.
            onTextChanged: root.row.edit(text)
        }
    }
}
