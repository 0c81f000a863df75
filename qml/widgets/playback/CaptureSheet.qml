import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The running capture, as a sheet from the bottom edge, opened from "REC" whatever plays now: the
// station being recorded, the track being written, how long it has run, and a way to stop it.
Drawer {
    id: sheet

    required property RecordingNotifier recorder
    property bool openedByKeys: false

    objectName: "captureSheet"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    edge: Qt.BottomEdge
    modal: true
    // Opened by "REC" only, never by a drag from the window's edge.
    dragMargin: 0
    width: parent ? parent.width : 400
    height: content.implicitHeight + 24

    // Stop is where the keys start; marked when the keys opened the sheet.
    onOpened: stop.forceActiveFocus(openedByKeys ? Qt.TabFocusReason : Qt.PopupFocusReason)
    // Nothing left to show once the capture has ended.
    Connections {
        target: sheet.recorder
        function onStateChanged() { if (!sheet.recorder.recording) sheet.close() }
    }

    RecordButtonModel {
        id: capture
        recorder: sheet.recorder
        station: sheet.recorder.station
        signedIn: true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4

        RowLayout {
            spacing: 8
            Icon {
                iconName: "fiber_manual_record"
                color: Neu.colors.tokens.error
                size: 20
            }
            Label {
                objectName: "captureTitle"
                Layout.fillWidth: true
                text: "Recording " + sheet.recorder.stationName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Neu.theme.text.titleMedium.font
            }
            Label {
                objectName: "captureElapsed"
                text: capture.elapsedText
                font.weight: Font.DemiBold
            }
        }
        Label {
            objectName: "captureTrack"
            Layout.fillWidth: true
            visible: text !== ""
            text: sheet.recorder.currentTrackTitle
            textFormat: Text.PlainText // titles come from the station
            elide: Text.ElideRight
            opacity: 0.8
        }
        RowLayout {
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignRight
            spacing: 8
            FlatButton {
                objectName: "captureClose"
                flat: true
                text: "Close"
                onClicked: sheet.close()
            }
            RaisedButton {
                id: stop
                objectName: "captureStop"
                text: "Stop recording"
                icon.source: "qrc:/qt/qml/Wavorly/icons/stop.svg"
                onClicked: {
                    capture.tap()
                    sheet.close()
                }
            }
        }
    }
}
