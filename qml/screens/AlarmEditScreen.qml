import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Creates an alarm, or changes the one given. It closes when saved or deleted.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    // The Alarm to change; none makes a new one.
    property var alarm: null
    readonly property AlarmEditModel model: holder.model

    objectName: "alarmEditScreen"

    QtObject {
        id: holder
        property AlarmEditModel model: null
    }
    Component.onCompleted: if (container) holder.model = container.beginAlarmEdit(root.alarm, root)

    function handleBack(): bool { return discard.check() }
    DiscardChangesGuard {
        id: discard
        navigator: root.navigator
        edited: root.model !== null && root.model.edited
    }

    Connections {
        target: root.model
        function onFinished() {
            if (root.navigator && root.navigator.currentItem === root)
                discard.leave()
        }
    }

    header: ScreenBar {
        title: root.model ? root.model.title : ""
        navigator: root.navigator
        IconButton {
            objectName: "deleteAlarm"
            visible: root.model !== null && !root.model.isNew
            iconName: "delete"
            tip: "Delete alarm"
            onClicked: root.model.deleteAlarm()
        }
    }

    AlarmTimePicker {
        id: timePicker
        onPicked: (hour, minute) => root.model.setTime(hour, minute)
    }
    StationPickerSheet {
        id: stationPicker
        container: root.container
        onFinished: station => { if (station) root.model.setStation(station) }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: form
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            FlatButton {
                objectName: "alarmTimeButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: root.model ? root.model.timeText : ""
                font: Neu.theme.text.displayLarge.font
                onClicked: timePicker.openAt(root.model.hour, root.model.minute)
            }

            Label {
                text: "Repeat"
                font: Neu.theme.text.titleMedium.font
            }
            WeekdayChips {
                Layout.fillWidth: true
                days: root.model ? root.model.days : []
                onDaysEdited: days => root.model.days = days
            }
            Label {
                objectName: "alarmDaysNote"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.model ? root.model.daysNote : ""
                font: Neu.theme.text.bodySmall.font
                wrapMode: Text.Wrap
            }

            Label {
                Layout.topMargin: 8
                text: "Wake up to"
                font: Neu.theme.text.titleMedium.font
            }
            ItemDelegate {
                objectName: "alarmStationRow"
                background: RowBackground {}
                Layout.fillWidth: true
                // A stop of the Tab order: without a station there is nothing to save.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: stationPicker.showStationPicker()
                contentItem: RowLayout {
                    spacing: 12
                    StationFavicon {
                        url: root.model ? root.model.stationFavicon : ""
                        size: 40
                    }
                    Label {
                        objectName: "alarmStationName"
                        Layout.fillWidth: true
                        text: root.model ? root.model.stationName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Icon { iconName: "chevron_right"; size: 24 }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: "Snooze"; font: Neu.theme.text.bodySmall.font }
                    NeuDropdown {
                        objectName: "snoozeDropdown"
                        Layout.fillWidth: true
                        model: root.model ? root.model.snoozeLabels : []
                        currentIndex: root.model ? root.model.snoozeIndex : 0
                        onActivated: index => root.model.chooseSnooze(index)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: "Volume ramp"; font: Neu.theme.text.bodySmall.font }
                    NeuDropdown {
                        objectName: "rampDropdown"
                        Layout.fillWidth: true
                        model: root.model ? root.model.rampLabels : []
                        currentIndex: root.model ? root.model.rampIndex : 0
                        onActivated: index => root.model.chooseRamp(index)
                    }
                }
            }

            NeuButton {
                objectName: "saveAlarmButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Save Alarm"
                enabled: root.model !== null && root.model.canSave
                onClicked: root.model.save()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "If the station can't be reached at alarm time, a backup tone plays instead \u2014 the alarm never stays silent."
                font: Neu.theme.text.bodySmall.font
                wrapMode: Text.Wrap
                opacity: 0.8
            }
        }
    }
}
