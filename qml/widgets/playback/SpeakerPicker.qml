import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// "Play on": this device and the speakers found. Every opening rescans; a choice closes the sheet.
Drawer {
    id: sheet

    required property NowPlayingModel model

    objectName: "speakerPicker"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    edge: Qt.BottomEdge
    modal: true
    // Opened by its button only, never by a drag from the window's edge.
    dragMargin: 0
    width: parent ? parent.width : 400
    height: content.implicitHeight + 24
    onAboutToShow: model.discover()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "Play on"
                font: Neu.theme.text.titleMedium.font
            }
            BusyIndicator {
                objectName: "speakerScanSpinner"
                visible: sheet.model.discovering
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            IconButton {
                objectName: "speakerRescan"
                visible: !sheet.model.discovering
                iconName: "refresh"
                tip: "Scan for speakers"
                onClicked: sheet.model.discover()
            }
        }
        // The speakers are one stop of the Tab order, the current one; the arrows move between them.
        ColumnLayout {
            id: speakerRows
            Layout.fillWidth: true
            spacing: 0
            ListKeys { id: speakerKeys; view: speakerRows }
            Repeater {
                model: sheet.model.targets
                ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "speakerRow_" + index
                    readonly property bool active: modelData.active
                    background: RowBackground {}
                    Layout.fillWidth: true
                    // The rows' one stop of the Tab order while current; Enter chooses as Space does (the
                    // sheet is a popup, past the screens' own Enter).
                    focusPolicy: index === speakerKeys.currentIndex || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    // Closed first: choosing rebuilds the rows, this one included.
                    onClicked: {
                        const chosen = index
                        sheet.close()
                        sheet.model.selectTarget(chosen)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { iconName: modelData.isSpeaker ? "speaker" : "smartphone" }
                        Label {
                            objectName: "speakerName"
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText // speaker names come from the network
                            elide: Text.ElideRight
                        }
                        Icon {
                            objectName: "speakerCheck"
                            visible: modelData.active
                            iconName: "check"
                        }
                    }
                }
            }
        }
    }
}
