import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The sleep-timer choices, as a sheet from the bottom edge. While open it reads the remaining time
// once a second.
Drawer {
    id: sheet

    required property AudioNotifier audio
    readonly property var state: audio.state
    property int _tick: 0

    objectName: "sleepTimerSheet"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    edge: Qt.BottomEdge
    modal: true
    // Opened by its button only, never by a drag from the window's edge.
    dragMargin: 0
    width: parent ? parent.width : 400
    height: content.implicitHeight + 24

    Timer {
        interval: 1000
        repeat: true
        running: sheet.opened
        onTriggered: sheet._tick++
    }

    // A choice of the sheet: a stop of the Tab order, which Enter takes as Space and a click do.
    component Choice: ItemDelegate {
        background: RowBackground {}
        Layout.fillWidth: true
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 0

        Label {
            objectName: "sleepTitle"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            font.bold: true
            text: {
                sheet._tick // re-read every second, and on every change of state
                sheet.state
                return sheet.audio.sleepSheetTitle()
            }
        }
        Repeater {
            model: [15, 30, 45, 60]
            Choice {
                required property int modelData
                objectName: "sleep_" + modelData
                icon.source: "qrc:/qt/qml/Wavorly/icons/timer.svg"
                text: sheet.audio.sleepChoiceLabel(modelData)
                onClicked: {
                    sheet.audio.setSleepTimer(modelData * 60000)
                    sheet.close()
                }
            }
        }
        Choice {
            objectName: "sleepEndOfEpisode"
            visible: sheet.state.hasEpisode
            highlighted: sheet.state.sleepAtEndOfEpisode
            icon.source: "qrc:/qt/qml/Wavorly/icons/podcasts.svg"
            text: sheet.audio.sleepEndOfEpisodeLabel()
            onClicked: {
                sheet.audio.setSleepAtEndOfEpisode()
                sheet.close()
            }
        }
        Choice {
            objectName: "sleepExtend"
            visible: sheet.state.hasSleepTimer
            icon.source: "qrc:/qt/qml/Wavorly/icons/more_time.svg"
            text: sheet.audio.sleepExtendLabel()
            onClicked: {
                sheet.audio.extendSleepTimer()
                sheet.close()
            }
        }
        Choice {
            objectName: "sleepCancel"
            visible: sheet.state.hasSleepTimer || sheet.state.sleepAtEndOfEpisode
            icon.source: "qrc:/qt/qml/Wavorly/icons/close.svg"
            text: sheet.audio.sleepCancelLabel()
            onClicked: {
                sheet.audio.cancelSleepTimer()
                sheet.close()
            }
        }
    }
}
