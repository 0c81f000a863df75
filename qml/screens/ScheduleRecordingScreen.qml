import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Creates a scheduled recording, or changes a pending one. Pushed as a page:
// navigator.push("ScheduleRecordingScreen", { station }) for a new one (station optional),
// navigator.push("ScheduleRecordingScreen", { schedule }) to edit.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    property var schedule: undefined
    property var station: undefined

    objectName: "scheduleRecordingScreen"
    // The schedule is the account's: a change of account closes the editor (ScreenStack).
    readonly property bool ofAccount: true

    ScheduleEditorModel {
        id: editor
        schedules: root.container ? root.container.scheduledRecordings : null
        schedule: root.schedule
        station: root.station
        onSaved: if (root.navigator) root.navigator.pop()
        onNotice: text => snack.show(text, 4000)
    }

    header: ScreenBar {
        title: editor.title
        navigator: root.navigator
    }

    component SectionTitle: Label {
        topPadding: 16
        bottomPadding: 6
        font.bold: true
        font.pixelSize: 13
        opacity: 0.8
    }

    Flickable {
        id: page
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        KeepFocusInView { flickable: page }

        ColumnLayout {
            id: form
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 0

            SectionTitle { text: "Record" }
            ItemDelegate {
                objectName: "scheduleStationRow"
                background: RowBackground {}
                Layout.fillWidth: true
                // A row that does something is a stop of the Tab order (a delegate is none by default).
                focusPolicy: Qt.StrongFocus
                enabled: true
                onClicked: if (editor.canPickStation) picker.showStationPicker()
                contentItem: RowLayout {
                    spacing: 12
                    Loader {
                        sourceComponent: editor.hasStation ? favicon : radioIcon
                        Component { id: favicon; StationFavicon { url: editor.stationFavicon; size: 40 } }
                        Component {
                            id: radioIcon
                            Item {
                                implicitWidth: 40; implicitHeight: 40
                                Icon { anchors.centerIn: parent; iconName: "radio"; size: 32 }
                            }
                        }
                    }
                    Label {
                        objectName: "scheduleStationName"
                        Layout.fillWidth: true
                        text: editor.stationLabel
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                    }
                    Icon {
                        visible: editor.canPickStation
                        iconName: "chevron_right"
                        size: 24
                    }
                }
            }

            SectionTitle { text: "Starting" }
            RowLayout {
                spacing: 8
                NeuButton {
                    objectName: "scheduleDate"
                    visible: editor.showDate
                    variant: "outlined"
                    iconName: "calendar_month"
                    text: editor.dateLabel
                    onClicked: {
                        datePicker.from = editor.firstDate
                        datePicker.to = editor.lastDate
                        datePicker.openAt(editor.date)
                    }
                }
                NeuButton {
                    objectName: "scheduleTime"
                    variant: "outlined"
                    iconName: "schedule"
                    text: editor.timeLabel
                    onClicked: timePicker.openAt(editor.hour, editor.minute)
                }
            }
            Label {
                objectName: "schedulePast"
                Layout.topMargin: 6
                visible: editor.isPast
                text: "That time has already passed."
                color: Neu.colors.tokens.error
            }

            SectionTitle { text: "For" }
            NeuDropdown {
                objectName: "scheduleLength"
                Layout.preferredWidth: 180
                model: editor.lengthOptions
                textRole: "label"
                currentIndex: editor.lengthIndex
                onActivated: index => editor.setMinutes(editor.lengthOptions[index].minutes)
            }

            SectionTitle { text: "Repeat" }
            WeekdayChips {
                Layout.fillWidth: true
                days: editor.days
                onDaysEdited: days => editor.setDays(days)
            }
            Label {
                objectName: "scheduleRepeatText"
                Layout.fillWidth: true
                Layout.topMargin: 6
                wrapMode: Text.Wrap
                font.pixelSize: 12
                opacity: 0.8
                text: editor.repeatText
            }

            NeuButton {
                objectName: "scheduleSave"
                Layout.fillWidth: true
                Layout.topMargin: 24
                text: editor.saveLabel
                enabled: editor.canSave
                onClicked: editor.save()
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                opacity: 0.75
                text: "Recorded on the server at the station's own quality \u2014 your device can be off. Each song lands in your recordings as it finishes. Up to two recordings can run at once."
            }
        }
    }

    DatePickerDialog {
        id: datePicker
        onPicked: day => editor.setDate(day)
    }
    TimePickerDialog {
        id: timePicker
        onPicked: (hour, minute) => editor.setTime(hour, minute)
    }
    StationPickerSheet {
        id: picker
        container: root.container
        onFinished: station => { if (station) editor.station = station }
    }

    SnackBar { id: snack }
}
