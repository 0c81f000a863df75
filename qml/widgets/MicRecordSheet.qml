import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly.Core
import Wavorly

// A take from the microphone, as a sheet from the bottom edge. showMicRecordSheet() opens it. While
// idle its close button, Escape and a click outside close it; during a take only "Discard" and
// "Stop & save" do, never a stray key, click or drag. The take belongs to the holder, so a running one
// shows again when the sheet opens.
Drawer {
    id: sheet

    property MicRecordingNotifier mic: null
    readonly property bool active: mic ? mic.active : false
    readonly property string status: mic ? mic.status : "idle"

    function showMicRecordSheet(): void {
        open()
    }

    objectName: "micRecordSheet"
    background: DrawerPanel { drawer: sheet }
    Overlay.modal: Veil {}
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    modal: true
    // Escape reaches a popup that has the focus.
    focus: true
    // Idle, it closes as popups do (a non-interactive drawer ignores Escape and clicks outside).
    interactive: status === "idle"
    dragMargin: 0
    closePolicy: status === "idle" ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    width: parent ? parent.width : 400
    height: content.implicitHeight + 32

    // Start, Pause and Resume hide themselves when pressed: pressed from the keys, they hand the keys'
    // focus on to the control that shows in their place, so the keyboard keeps its place in the sheet.
    property bool handFocusOn: false
    onStatusChanged: Qt.callLater(sheet.keepFocus)
    function keepFocus(): void {
        if (!handFocusOn || !opened)
            return
        const focused = content.Window.activeFocusItem
        for (let at = focused && focused.visible ? focused : null; at; at = at.parent)
            if (at === content)
                return
        // The button now in the pressed one's place first: Pause for Start and Resume, Resume for Pause.
        for (const next of [pauseButton, resumeButton, stopButton, startButton])
            if (next.visible && next.enabled) {
                handFocusOn = false
                next.forceActiveFocus(Qt.TabFocusReason)
                return
            }
    }

    Connections {
        target: sheet.mic
        function onStopFinished() { if (sheet.opened) sheet.close() }
        function onCancelFinished() { if (sheet.opened) sheet.close() }
    }

    EnterPresses { id: presses }
    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Keys.onReturnPressed: event => presses.press(event, Window.activeFocusItem)
        Keys.onEnterPressed: event => presses.press(event, Window.activeFocusItem)

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon {
                iconName: "mic"
                size: 24
            }
            Label {
                objectName: "micTitle"
                Layout.fillWidth: true
                text: "Record from microphone"
                font: Neu.theme.text.titleMedium.font
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "micClose"
                visible: sheet.status === "idle"
                iconName: "close"
                tip: "Close"
                onClicked: sheet.close()
            }
        }

        RowLayout {
            objectName: "micQuality"
            visible: !sheet.active
            Layout.alignment: Qt.AlignHCenter
            spacing: 0
            Repeater {
                model: [{ key: "voice", label: "Voice", icon: "record_voice_over" }, { key: "music", label: "Music", icon: "music_note" }]
                NeuChip {
                    required property var modelData
                    objectName: "micQuality_" + modelData.key
                    implicitWidth: 120
                    text: modelData.label
                    iconName: modelData.icon
                    checked: sheet.mic && sheet.mic.quality === modelData.key
                    onClicked: sheet.mic.setQuality(modelData.key)
                }
            }
        }

        Rectangle {
            objectName: "micLevel"
            Layout.fillWidth: true
            height: 10
            radius: 5
            color: Neu.colors.paper
            border.color: Neu.colors.ink
            border.width: 1
            Rectangle {
                objectName: "micLevelFill"
                readonly property real level: sheet.mic ? sheet.mic.meterLevel : 0
                width: parent.width * level
                height: parent.height
                radius: parent.radius
                visible: level > 0
                color: sheet.mic && sheet.mic.meterLoud ? Neu.colors.tokens.error : Neu.colors.tokens.accent3
            }
        }

        Label {
            objectName: "micElapsed"
            Layout.alignment: Qt.AlignHCenter
            text: sheet.mic ? sheet.mic.elapsedText : "00:00"
            // Figures of one width, so the time does not shift as it counts (Qt 6.4 has no font features).
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Neu.theme.text.headlineMedium.font.pixelSize * 1.4
        }

        Label {
            objectName: "micPaused"
            visible: sheet.status === "paused"
            Layout.alignment: Qt.AlignHCenter
            text: "Paused"
        }

        Label {
            objectName: "micError"
            visible: text.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.mic ? sheet.mic.error : ""
            color: Neu.colors.tokens.error
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            NeuButton {
                id: startButton
                objectName: "micStart"
                visible: !sheet.active
                enabled: sheet.status !== "finishing"
                iconName: "fiber_manual_record"
                text: "Start"
                onClicked: {
                    sheet.handFocusOn = visualFocus
                    sheet.mic.start()
                }
            }
            NeuButton {
                objectName: "micDiscard"
                visible: sheet.active
                variant: "outlined"
                iconName: "delete"
                text: "Discard"
                onClicked: sheet.mic.cancel()
            }
            IconButton {
                id: pauseButton
                objectName: "micPause"
                visible: sheet.status === "recording"
                iconName: "pause"
                iconSize: 24
                tip: "Pause"
                onClicked: {
                    sheet.handFocusOn = visualFocus
                    sheet.mic.pause()
                }
            }
            IconButton {
                id: resumeButton
                objectName: "micResume"
                visible: sheet.status === "paused"
                iconName: "play_arrow"
                iconSize: 24
                tip: "Resume"
                onClicked: {
                    sheet.handFocusOn = visualFocus
                    sheet.mic.resume()
                }
            }
            NeuButton {
                id: stopButton
                objectName: "micStop"
                visible: sheet.active
                iconName: "stop"
                text: "Stop & save"
                onClicked: sheet.mic.stop()
            }
        }

        Label {
            objectName: "micHint"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.mic ? sheet.mic.hint : ""
            font: Neu.theme.text.bodySmall.font
            opacity: 0.8
        }
    }
}
