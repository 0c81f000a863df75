import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One card of the admin dashboard: an icon, its title and, with a tap action, a chevron; then its lines.
// A tap on a line with its own action runs that; anywhere else on the card runs the card's.
NeuCard {
    id: root

    property var card: ({})
    readonly property var icons: ({ review: "fact_check", library: "library_music", health: "monitor_heart", radio: "radio" })
    signal open(string route)
    // The tertiary colour as text: on a light paper the theme's pastel tertiary is darkened to stay legible.
    readonly property color tertiaryText: Neu.colors.paper.hslLightness > 0.5 ? Qt.darker(Neu.theme.colorScheme.tertiary, 2.2)
                                                                               : Neu.theme.colorScheme.tertiary


    objectName: "dashboardCard_" + (card.title || "")
    implicitHeight: column.implicitHeight + 24

    // The card and each line with an action of its own press as buttons do: a click, or Enter or Space
    // on the keys' focus (a stop of the Tab order).
    AbstractButton {
        anchors.fill: parent
        enabled: !!root.card.route
        focusPolicy: Qt.StrongFocus
        background: null
        Accessible.name: root.card.title || ""
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        onClicked: root.open(root.card.route)
    }

    ColumnLayout {
        id: column
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            spacing: 8
            Icon { iconName: root.icons[root.card.icon] || ""; size: 22 }
            Label {
                Layout.fillWidth: true
                text: root.card.title || ""
                textFormat: Text.PlainText
                font: Neu.theme.text.titleMedium.font
            }
            Icon { visible: !!root.card.route; iconName: "chevron_right"; size: 24 }
        }
        Repeater {
            model: root.card.lines || []
            delegate: Item {
                id: line
                required property var modelData
                readonly property bool sub: modelData.sub
                objectName: "dashboardLine_" + modelData.label.trim()
                Layout.fillWidth: true
                implicitHeight: lineRow.implicitHeight + (sub ? 2 : 8)

                AbstractButton {
                    anchors.fill: parent
                    enabled: !!line.modelData.route
                    focusPolicy: Qt.StrongFocus
                    background: null
                    Accessible.name: line.modelData.label
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: root.open(line.modelData.route)
                }
                RowLayout {
                    id: lineRow
                    y: line.sub ? 1 : 4
                    width: parent.width
                    spacing: 12
                    Label {
                        Layout.preferredWidth: 220
                        Layout.alignment: Qt.AlignTop
                        text: line.modelData.label
                        textFormat: Text.PlainText
                        font: line.sub ? Neu.theme.text.bodySmall.font : Neu.theme.text.bodyMedium.font
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "value"
                        Layout.alignment: Qt.AlignTop
                        text: line.modelData.value
                        textFormat: Text.PlainText
                        font.family: (line.sub ? Neu.theme.text.bodyMedium : Neu.theme.text.titleMedium).font.family
                        font.pixelSize: (line.sub ? Neu.theme.text.bodyMedium : Neu.theme.text.titleMedium).font.pixelSize
                        font.bold: true
                        color: line.modelData.highlight ? root.tertiaryText : Neu.colors.ink
                    }
                    Label {
                        objectName: "detail"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        visible: line.modelData.detail !== ""
                        text: line.modelData.detail
                        textFormat: Text.PlainText
                        font: Neu.theme.text.bodySmall.font
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        opacity: 0.85
                    }
                    Item { Layout.fillWidth: line.modelData.detail === ""; visible: Layout.fillWidth }
                    Icon { visible: !!line.modelData.route; iconName: "chevron_right"; size: 20 }
                }
            }
        }
    }
}
