import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The home screen's "My Stations" tab: the signed-in user's own stations with a filter.
Item {
    id: root

    property var container: null
    property var navigator: null

    objectName: "myStationsBody"

    MyStationsBodyModel {
        id: body
        stations: root.container ? root.container.myStations : null
        signedIn: root.container ? root.container.account.signedIn : false
    }

    SignInPrompt {
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        visible: body.mode === "signedOut"
        navigator: root.navigator
        labelName: "myStationsSignedOut"
        text: "Log in to manage your custom stations."
    }

    ColumnLayout {
        anchors.fill: parent
        visible: body.mode !== "signedOut"
        spacing: 0

        ListFilterField {
            objectName: "myStationsFilter"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: body.showFilter
            hintText: "Filter your stations\u2026"
            onTextEdited: text => body.filterText = text
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "myStationsLoading"
                anchors.centerIn: parent
                visible: body.mode === "loading"
                running: visible
            }
            // The pull-to-refresh belongs to the list, which the error hides: the error offers its own retry.
            Column {
                anchors.centerIn: parent
                width: Math.min(errorText.implicitWidth, parent.width)
                visible: body.mode === "error"
                spacing: 8
                Label {
                    id: errorText
                    objectName: "myStationsError"
                    width: parent.width
                    padding: 24
                    bottomPadding: 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "Error: " + body.errorText
                }
                NeuButton {
                    objectName: "myStationsRetry"
                    variant: "outlined"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Retry"
                    onClicked: body.refresh()
                }
            }
            ListView {
                id: list
                objectName: "myStationsList"
                anchors.fill: parent
                visible: body.mode === "list" || body.mode === "empty" || body.mode === "noMatches"
                clip: true
                model: body.mode === "list" ? body.rows : []
                ScrollBar.vertical: ScrollBar {}
                // One stop of the Tab order, its current row; the arrows move between the rows.
                ListKeys { view: list }
                // Pull down past the top and let go to load the list again.
                onDragEnded: if (contentY - originY < -64) body.refresh()
                delegate: StationTile {
                    required property var modelData
                    station: modelData
                    context: body.rows
                    container: root.container
                    navigator: root.navigator
                }
                header: Column {
                    width: ListView.view ? ListView.view.width : 0
                    visible: body.mode !== "list"
                    Item { width: 1; height: body.mode === "list" ? 0 : 120 }
                    Label {
                        objectName: "myStationsEmpty"
                        width: parent.width
                        visible: body.mode !== "list"
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: body.mode === "empty" ? "No custom stations yet.\nTap + to add one." : "No matches"
                    }
                }
            }
        }
    }
}
