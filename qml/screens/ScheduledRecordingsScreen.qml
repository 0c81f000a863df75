import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The user's scheduled recordings: "Upcoming" (live ones, earliest first) with cancel or stop, and
// "Recent". Pushed as a page: navigator.push("ScheduledRecordingsScreen", {}).
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null

    objectName: "scheduledRecordingsScreen"
    // The primary (accent) colour; on light paper a darker shade of it, since the yellow cannot be read there.
    readonly property color runningColor: Neu.dark ? Neu.colors.tokens.accent : Qt.darker(Neu.colors.tokens.accent, 2.4)

    ScheduledRecordingsScreenModel {
        id: screen
        schedules: root.container ? root.container.scheduledRecordings : null
        onNotice: text => snack.show(text, 4000)
        // A question about a schedule that is no longer listed (another account's, or gone) goes with it.
        // Its texts go at once, not with the closing fade.
        onChanged: if (cancelDialog.visible && !screen.cancelPrompt(cancelDialog.scheduleId).title) {
            cancelDialog.prompt = ({})
            cancelDialog.close()
        }
    }
    // After the first frame.
    Component.onCompleted: Qt.callLater(screen.refresh)

    // What plays stays in reach here too.
    footer: Loader {
        objectName: "screenPlayerBar"
        sourceComponent: root.navigator ? root.navigator.playerBar : null
    }
    header: ScreenBar {
        title: "Scheduled Recordings"
        navigator: root.navigator
        IconButton {
            objectName: "refreshSchedules"
            iconName: "refresh"
            iconSize: 24
            tip: "Refresh"
            onClicked: screen.refresh()
        }
    }

    Label {
        objectName: "schedulesError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.hasError
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: screen.errorText
    }

    Column {
        objectName: "schedulesEmpty"
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 8
        visible: !screen.hasError && screen.isEmpty
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No scheduled recordings."
            font.bold: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0.75
            text: "Tap + to record a station at a set time \u2014 it's captured on the server, so your phone can be off."
        }
    }

    KeepFocusInView { flickable: list }

    ListView {
        id: list
        objectName: "schedulesList"
        anchors.fill: parent
        visible: !screen.hasError && !screen.isEmpty
        clip: true
        model: screen.rows
        ScrollBar.vertical: ScrollBar {}
        // Pull down past the top and let go to load the list again.
        onDragEnded: if (contentY - originY < -64) screen.refresh()
        // One stop of the Tab order, its current row; the arrows move between the rows.
        ListKeys { view: list }
        // Room for the add button under the last row.
        footer: Item { width: 1; height: 88 }
        delegate: Item {
            id: entry
            required property var modelData
            readonly property bool isHeader: modelData.kind === "header"
            width: ListView.view.width
            height: isHeader ? headerLabel.implicitHeight : tile.height

            Label {
                id: headerLabel
                objectName: "scheduleHeader"
                visible: entry.isHeader
                leftPadding: 16
                topPadding: 16
                bottomPadding: 4
                text: entry.isHeader ? entry.modelData.text : ""
                font.bold: true
                font.pixelSize: 14
                color: Neu.colors.ink
            }
            ItemDelegate {
                id: tile
                readonly property var row: entry.modelData
                objectName: entry.isHeader ? "" : "scheduleTile_" + row.id
                background: RowBackground {}
                visible: !entry.isHeader
                // The list's stop of the Tab order while current (a delegate is none by default). Enter
                // opens it as a tap does, Delete stops or cancels it as its button does.
                focusPolicy: entry.ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
                Accessible.description: action.visible ? "Delete: " + action.tip : ""
                Keys.onDeletePressed: event => {
                    if (action.visible)
                        action.clicked()
                    else
                        event.accepted = false
                }
                width: parent.width
                height: entry.isHeader ? 0 : content.implicitHeight + 16
                onClicked: if (row.canEdit && root.navigator)
                               root.navigator.push("ScheduleRecordingScreen", { schedule: row.schedule })
                contentItem: RowLayout {
                    id: content
                    spacing: 12
                    StationFavicon { url: ""; size: 40; Layout.alignment: Qt.AlignVCenter }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "scheduleStation"
                            Layout.fillWidth: true
                            text: tile.row.stationName || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                        }
                        Label {
                            objectName: "scheduleWhen"
                            Layout.fillWidth: true
                            text: tile.row.whenLine || ""
                            elide: Text.ElideRight
                            opacity: 0.8
                        }
                        Label {
                            objectName: "scheduleStatus"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: tile.row.statusLine || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: tile.row.statusTone === "error" ? Neu.colors.tokens.error
                                 : tile.row.statusTone === "primary" ? root.runningColor : Neu.colors.ink
                        }
                    }
                    IconButton {
                        id: action
                        objectName: "scheduleAction"
                        focusPolicy: Qt.NoFocus
                        visible: tile.row.upcoming === true
                        iconName: tile.row.running ? "stop" : "close"
                        tip: tile.row.actionLabel || ""
                        onClicked: cancelDialog.ask(tile.row.id)
                    }
                }
            }
        }
    }

    FloatingButton {
        objectName: "addSchedule"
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
        ToolTip.text: "Schedule a recording"
        onClicked: if (root.navigator) root.navigator.push("ScheduleRecordingScreen", {})
    }

    PlainDialog {
        id: cancelDialog
        objectName: "cancelScheduleDialog"
        // A popup takes its colours from the window; this one follows the screen's theme.
        Material.theme: root.Material.theme
        property string scheduleId: ""
        property var prompt: ({})
        function ask(id: string): void {
            scheduleId = id
            prompt = screen.cancelPrompt(id)
            if (prompt.title)
                open()
        }
        function answer(choice: string): void {
            const id = scheduleId
            close()
            screen.cancel(id, choice)
        }
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        modal: true
        // The keys go to the dialog while it shows, not to the row behind it.
        focus: true
        title: prompt.title || ""
        Label {
            objectName: "cancelScheduleText"
            width: parent.width
            text: cancelDialog.prompt.text || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: NeuDialogButtonBox {
            FlatButton {
                objectName: "cancelKeep"
                text: "Keep"
                flat: true
                onClicked: cancelDialog.close()
            }
            FlatButton {
                objectName: "cancelSeries"
                visible: cancelDialog.prompt.offersSeries === true
                text: "Stop series"
                flat: true
                onClicked: cancelDialog.answer("series")
            }
            RaisedButton {
                objectName: "cancelOne"
                text: cancelDialog.prompt.mainLabel || ""
                onClicked: cancelDialog.answer("one")
            }
        }
    }

    SnackBar { id: snack }
}
