import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One station: image, name, place, technical line, website, play or stop, tags, description, the
// user's edit and delete for their own stations, an administrator's way into the station editor, and
// the similar stations below.
Page {
    id: root

    property var container: null
    property var navigator: null
    required property var station
    // The list it was opened from: playback's skip context (none from elsewhere).
    property var context: []

    objectName: "stationDetailScreen"

    StationDetailModel {
        id: detail
        stations: root.container ? root.container.myStations : null
        station: root.station
        admin: root.container ? root.container.adminAccess.isAdmin : false
        onDeleted: if (root.navigator) root.navigator.pop()
    }
    StationRowState {
        id: rowState
        audio: root.container ? root.container.audioPlayer : null
        station: detail.shown
    }
    PlaceScreenModel { id: places }

    header: ScreenBar {
        title: rowState.station.name
        navigator: root.navigator
        IconButton {
            objectName: "editStation"
            visible: detail.ownStation
            iconName: "edit"
            tip: "Edit"
            onClicked: root.navigator.push("StationEditScreen", { station: detail.shown })
        }
        IconButton {
            objectName: "editAsAdmin"
            visible: detail.editAsAdmin
            iconName: "admin_panel_settings"
            iconSize: 24
            tip: "Edit as admin"
            Accessible.name: "Edit as admin"
            onClicked: root.navigator.push("admin/StationEditorScreen", { uuid: detail.shown.stationUuid })
        }
        IconButton {
            objectName: "deleteStation"
            visible: detail.ownStation
            iconName: "delete"
            tip: "Delete"
            onClicked: deleteDialog.open()
        }
    }

    PlainDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        anchors.centerIn: parent
        modal: true
        width: Math.min(root.width - 32, 460)
        title: "Delete Station"
        Label {
            objectName: "deleteQuestion"
            width: parent.width
            text: detail.deleteQuestion
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: NeuDialogButtonBox {
            // As every question of the app: flat buttons, the destructive one in the error colour.
            FlatButton { objectName: "deleteCancel"; flat: true; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            FlatButton {
                objectName: "deleteConfirm"
                flat: true
                text: "Delete"
                Material.foreground: Neu.colors.tokens.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: detail.deleteShown()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        StationSourceList {
            objectName: "similarStations"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            container: root.container
            navigator: root.navigator
            sourceKind: "similar"
            sourceKey: rowState.station.stationUuid
            emptyText: "No similar stations found"
            header: detailHeader
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    // Positioners, not layouts: the name, place and description wrap, so their heights follow the width.
    // A layout keeps the heights of its first pass (made while the list header is still 0 wide), which
    // left blank lines under the place and pushed the website link under the Play button.
    Component {
        id: detailHeader
        Column {
            topPadding: 16
            Item {
                x: 16
                width: parent.width - 32
                height: Math.max(favicon.height, info.height)
                StationFavicon {
                    id: favicon
                    objectName: "detailFavicon"
                    url: rowState.station.favicon
                    size: 72
                }
                Column {
                    id: info
                    x: favicon.width + 16
                    width: parent.width - x
                    spacing: 4
                    Label {
                        objectName: "detailName"
                        width: parent.width
                        text: rowState.station.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Row {
                        objectName: "detailYourStation"
                        visible: rowState.ownStation
                        spacing: 4
                        Icon { objectName: "detailYourStationIcon"; anchors.verticalCenter: parent.verticalCenter; iconName: "person"; size: 14; color: Neu.colors.tokens.accent }
                        Label { text: "Your station" }
                    }
                    // A link, so a stop of the Tab order that Enter opens, as the website's link is.
                    AbstractButton {
                        objectName: "detailPlace"
                        // As wide as its text, so that the keys' mark rings the link and not the line.
                        width: Math.min(implicitWidth, parent.width)
                        visible: rowState.placeLabel.length > 0
                        text: rowState.placeLabel
                        padding: 0
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        onClicked: {
                            const found = places.placeOfStation(rowState.station)
                            if (found.valid)
                                root.navigator.push("PlaceScreen", { place: found.place, title: found.title,
                                                                     parentNames: found.parentNames })
                        }
                        contentItem: Label {
                            text: parent.text
                            textFormat: Text.PlainText
                            font.underline: true
                            wrapMode: Text.Wrap
                        }
                    }
                    Label {
                        objectName: "detailTechnical"
                        width: parent.width
                        visible: text.length > 0
                        text: rowState.technicalLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        opacity: 0.75
                    }
                    StationHomepageLink {
                        objectName: "detailHomepage"
                        width: parent.width
                        station: rowState.station
                    }
                }
            }
            Item { width: 1; height: 12 }
            RowLayout {
                x: 16
                width: parent.width - 32
                SpinnerButton {
                    objectName: "detailPlay"
                    Layout.fillWidth: true
                    highlighted: true
                    text: rowState.playing ? "Stop" : "Play"
                    // Stays enabled while loading: a press then stops the attempt.
                    busy: rowState.loading
                    iconName: rowState.playing ? "stop" : "play_arrow"
                    boldLabel: true
                    onClicked: rowState.press(root.context)
                }
                // Scheduling a recording is for signed-in users only.
                NeuButton {
                    objectName: "detailSchedule"
                    Layout.leftMargin: 8
                    visible: root.container && root.container.account ? root.container.account.signedIn : false
                    variant: "outlined"
                    iconName: "calendar_month"
                    text: "Schedule"
                    onClicked: if (root.navigator) root.navigator.push("ScheduleRecordingScreen", { station: detail.shown })
                }
            }
            StationTagChips {
                x: 16
                width: parent.width - 32
                topPadding: 12
                visible: rowState.tags.length > 0
                tags: rowState.tags
                navigator: root.navigator
            }
            Label {
                objectName: "detailDescription"
                x: 16
                width: parent.width - 32
                topPadding: 12
                visible: text.length > 0
                text: rowState.station.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Item {
                width: parent.width
                height: 32
                MenuSeparator {
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    topPadding: 0
                    bottomPadding: 0
                }
            }
            Label {
                x: 16
                bottomPadding: 4
                text: "More like this"
                font.pixelSize: 16
                font.bold: true
            }
        }
    }
}
