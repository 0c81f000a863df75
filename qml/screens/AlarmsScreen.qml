import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// This device's alarms and the user's other devices' alarms. Pulling the list down synchronises.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    readonly property AlarmsScreenModel model: holder.model

    objectName: "alarmsScreen"

    QtObject {
        id: holder
        property AlarmsScreenModel model: null
    }
    Component.onCompleted: if (container) holder.model = container.beginAlarmList(root)

    Connections {
        target: root.model
        function onNotice(text, durationMs) {
            if (root.container)
                root.container.messenger.showText(text, durationMs)
        }
    }

    header: Column {
        ScreenBar {
            width: parent.width
            title: "Alarms"
            navigator: root.navigator
        }
        Label {
            objectName: "alarmsNote"
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            text: root.model ? root.model.note : ""
            // All of it, on a second line if the window is narrow.
            wrapMode: Text.Wrap
            opacity: 0.8
        }
    }

    ColumnLayout {
        objectName: "alarmsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: root.model !== null && root.model.empty
        spacing: 6
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No alarms yet."
            font: Neu.theme.text.titleMedium.font
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Wake up to a station instead of a beep."
            wrapMode: Text.Wrap
            opacity: 0.8
        }
        // The desktop caveat shows nothing on this build.
    }

    ListView {
        id: list
        objectName: "alarmsList"
        anchors.fill: parent
        visible: root.model !== null && !root.model.empty
        // Room at the end for the floating button.
        footer: Item { height: 88; width: 1 }
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -64 && root.model) root.model.refresh()

        header: Column {
            width: list.width
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: running
                running: root.model !== null && root.model.refreshing
            }
            ItemDelegate {
                objectName: "batteryWarning"
                background: RowBackground {}
                width: parent.width
                visible: root.model !== null && root.model.showBatteryWarning
                height: visible ? implicitHeight : 0
                text: "Alarms may not ring on time\nBattery optimization is holding Wavorly back. Tap to allow background activity."
                onClicked: root.model.requestBatteryExemption()
            }
            // This device's alarms: one stop of the Tab order, the current one. Enter opens it, Space
            // turns it on or off.
            Column {
                id: localAlarms
                width: parent.width
                ListKeys { id: localKeys; view: localAlarms }
                Repeater {
                    model: root.model ? root.model.localRows : []
                    delegate: ItemDelegate {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "alarmTile_" + modelData.id
                        background: RowBackground {}
                        width: parent.width
                        focusPolicy: index === localKeys.currentIndex || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                        Keys.onSpacePressed: event => {
                            if (!event.isAutoRepeat) {
                                localKeys.keepFocusAt(index)
                                alarmSwitch.toggle()
                                alarmSwitch.toggled()
                            }
                        }
                        onClicked: if (root.navigator)
                                       root.navigator.push("AlarmEditScreen", { alarm: root.model.alarm(modelData.id) })
                        contentItem: RowLayout {
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    text: tile.modelData.timeText
                                    font: Neu.theme.text.headlineMedium.font
                                    opacity: tile.modelData.enabled ? 1 : 0.45
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: tile.modelData.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                            }
                            NeuSwitch {
                                id: alarmSwitch
                                objectName: "alarmSwitch_" + tile.modelData.id
                                focusPolicy: Qt.NoFocus
                                checked: tile.modelData.enabled
                                onToggled: root.model.setEnabled(tile.modelData.id, checked)
                            }
                        }
                    }
                }
            }
            Label {
                objectName: "otherDevicesHeading"
                visible: root.model !== null && root.model.hasRemoteRows
                leftPadding: 16
                topPadding: 16
                bottomPadding: 4
                text: "On your other devices"
                font: Neu.theme.text.titleMedium.font
            }
        }

        // The other devices' alarms are the list's own rows, so only those in view are made; they are one
        // stop of the Tab order, the current row, and Delete cancels it as its button does.
        ListKeys { view: list }
        model: root.model ? root.model.remoteRows : null
        delegate: ItemDelegate {
            id: remote
            required property string rowId
            required property string timeText
            required property string subtitle
            required property string favicon
            required property bool alarmOn
            objectName: "remoteAlarmTile_" + rowId
            background: RowBackground {}
            width: ListView.view.width
            focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
            Accessible.description: "Delete: Cancel"
            Keys.onDeletePressed: root.model.cancelRemote(remote.rowId)
            contentItem: RowLayout {
                spacing: 12
                StationFavicon {
                    url: remote.favicon
                    size: 40
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: remote.timeText
                        font: Neu.theme.text.titleLarge.font
                        opacity: remote.alarmOn ? 1 : 0.45
                    }
                    Label {
                        Layout.fillWidth: true
                        text: remote.subtitle
                        textFormat: Text.PlainText
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                    }
                }
                NeuButton {
                    objectName: "cancelRemoteAlarm_" + remote.rowId
                    focusPolicy: Qt.NoFocus
                    variant: "text"
                    text: "Cancel"
                    onClicked: root.model.cancelRemote(remote.rowId)
                }
            }
        }
    }

    FloatingButton {
        objectName: "addAlarmButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        text: "+"
        font.pixelSize: 26
        Material.background: Neu.colors.tokens.accent
        Material.foreground: Neu.colors.tokens.onAccent
        ToolTip.visible: hovered
        ToolTip.text: "New alarm"
        onClicked: if (root.navigator) root.navigator.push("AlarmEditScreen", {})
    }
}
