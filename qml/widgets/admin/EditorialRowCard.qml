import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One row of an editorial list or of the station search, from the texts its screen model made of it:
// a title, the lines below it and, by list, the listing stamp, "Promote" or "Unpromote". Tapping the row
// opens the station.
Item {
    id: root

    property var view: ({})
    // Its promote or unpromote runs.
    property bool busy: false
    // A search result: an edit mark behind.
    property bool search: false
    signal opened(string uuid)
    signal canonicalOpened(string uuid)
    signal promoteClicked()
    signal unpromoteClicked()

    readonly property bool broken: (view.problem || "") !== ""
    readonly property real smallSize: Neu.theme.text.bodySmall.font.pixelSize
    readonly property color errorInk: Neu.theme.colorScheme.error

    objectName: "editorialRow_" + (view.uuid || "")
    implicitHeight: card.implicitHeight + 8

    NeuCard {
        id: card
        x: 12
        y: 4
        width: parent.width - 24
        implicitHeight: content.implicitHeight + 20

        AbstractButton {
            id: tap
            objectName: "editorialRowOpen"
            anchors.fill: parent
            enabled: !root.broken
            Accessible.name: root.view.title || ""
            onClicked: root.opened(root.view.uuid)
            // The ring beside the hover overlay, not in it: it shows without the pointer over the card.
            background: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: card.radius
                    color: tap.down ? Neu.theme.tabBar.pressedOverlay : Neu.theme.tabBar.hoveredOverlay
                    visible: tap.hovered || tap.down
                }
                NeuFocusRing {
                    control: tap
                    boxRadius: card.radius
                }
            }
        }

        RowLayout {
            id: content
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                Label {
                    objectName: "editorialRowProblem"
                    visible: root.broken
                    Layout.fillWidth: true
                    text: "This row cannot be shown: " + (root.view.problem || "")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.errorInk
                }
                Label {
                    objectName: "editorialRowTitle"
                    visible: !root.broken
                    Layout.fillWidth: true
                    text: root.view.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Neu.theme.text.titleSmall.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "editorialRowSummary"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: root.view.summary || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Neu.theme.text.bodyMedium.font
                    color: Neu.colors.ink
                }
                Label {
                    objectName: "editorialRowNotes"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: root.view.notes || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.italic: true
                    font.pixelSize: Neu.theme.text.bodyMedium.font.pixelSize
                    color: Neu.colors.ink
                    opacity: 0.8
                }
                // As wide as its text: the rest of the line still opens the row.
                TextInput {
                    objectName: "editorialRowUrl"
                    visible: text !== ""
                    Layout.maximumWidth: parent.width
                    text: root.view.url || ""
                    readOnly: true
                    selectByMouse: true
                    clip: true
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: root.smallSize
                    color: Neu.colors.ink
                    selectionColor: Neu.colors.tokens.accent
                    selectedTextColor: Neu.colors.tokens.onAccent
                }
                RowLayout {
                    objectName: "editorialRowCanonical"
                    visible: (root.view.canonical || "") !== ""
                    Layout.fillWidth: true
                    spacing: 6
                    Icon { iconName: "subdirectory_arrow_right"; color: Neu.colors.ink }
                    Label {
                        Layout.fillWidth: true
                        text: root.view.canonical || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Neu.colors.ink
                    }
                    NeuButton {
                        objectName: "openCanonical"
                        variant: "text"
                        implicitHeight: 32
                        leftPadding: 8
                        rightPadding: 8
                        text: "Open canonical"
                        enabled: (root.view.canonicalUuid || "") !== ""
                        onClicked: root.canonicalOpened(root.view.canonicalUuid)
                    }
                }
                Label {
                    objectName: "editorialRowDetails"
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: root.view.details || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: root.smallSize
                    color: root.view.warn ? root.errorInk : Neu.colors.ink
                    opacity: root.view.warn ? 1 : 0.8
                }
            }
            Label {
                objectName: "editorialRowTrailing"
                visible: text !== ""
                Layout.alignment: Qt.AlignRight | Qt.AlignTop
                text: root.view.trailing || ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                font.pixelSize: root.smallSize
                color: Neu.colors.ink
                opacity: 0.8
            }
            SpinnerButton {
                objectName: "promoteButton"
                visible: root.view.action === "promote"
                highlighted: true
                busy: root.busy
                enabled: !root.busy
                iconName: "arrow_upward"
                text: "Promote"
                onClicked: root.promoteClicked()
            }
            NeuButton {
                objectName: "unpromoteButton"
                visible: root.view.action === "unpromote"
                variant: "outlined"
                enabled: !root.busy
                iconName: "undo"
                text: "Unpromote"
                onClicked: root.unpromoteClicked()
            }
            Icon {
                visible: root.search && !root.broken
                iconName: "edit"
                size: 20
                color: Neu.colors.ink
            }
        }
    }
}
