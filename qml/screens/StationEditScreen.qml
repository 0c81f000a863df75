import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Adds one of the user's own stations or edits one, with stream discovery from the website.
Page {
    id: root

    property var container: null
    property var navigator: null
    // The station to edit; none: a new station.
    property var station: undefined

    readonly property StationEditForm form: formHolder.form

    objectName: "stationEditScreen"

    QtObject {
        id: formHolder
        property StationEditForm form: null
    }
    Component.onCompleted: if (container) formHolder.form = container.stationEditing.begin(station === undefined ? null : station, root)

    Connections {
        target: root.form
        function onSaved() { if (root.navigator) root.navigator.pop() }
        function onNotice(text, durationMs) { snack.show(text, durationMs) }
        function onChooseStream(rows) { streamPicker.rows = rows; streamPicker.open() }
    }

    header: ScreenBar {
        title: root.form ? root.form.screenTitle : ""
        navigator: root.navigator
    }

    Flickable {
        anchors.fill: parent
        contentHeight: fields.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: fields
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
            enabled: root.form !== null

            component FormField: ColumnLayout {
                id: formField
                property string label
                property string hint
                property string key
                property string error
                property int maximumLength: 32767
                property int inputHints: Qt.ImhNone
                property bool multiLine: false
                Layout.fillWidth: true
                spacing: 2
                TextField {
                    objectName: "field_" + formField.key
                    Layout.fillWidth: true
                    visible: !formField.multiLine
                    placeholderText: formField.label + (formField.hint.length > 0 ? " \u2014 " + formField.hint : "")
                    text: root.form ? root.form[formField.key] : ""
                    maximumLength: formField.maximumLength
                    inputMethodHints: formField.inputHints
                    onTextEdited: root.form[formField.key] = text
                }
                TextArea {
                    objectName: "area_" + formField.key
                    Layout.fillWidth: true
                    visible: formField.multiLine
                    placeholderText: formField.label + (formField.hint.length > 0 ? " \u2014 " + formField.hint : "")
                    text: root.form ? root.form[formField.key] : ""
                    wrapMode: TextEdit.Wrap
                    Layout.minimumHeight: font.pixelSize * 3
                    Layout.maximumHeight: font.pixelSize * 6
                    onTextChanged: if (root.form && activeFocus) root.form[formField.key] = text
                }
                Label {
                    objectName: "error_" + formField.key
                    visible: formField.error.length > 0
                    text: formField.error
                    color: Neu.colors.tokens.error
                    font.pixelSize: 12
                }
            }

            FormField { label: "Website"; key: "homepage"; inputHints: Qt.ImhUrlCharactersOnly }
            Button {
                objectName: "discoverButton"
                Layout.fillWidth: true
                enabled: root.form !== null && root.form.canDiscover
                text: root.form && root.form.discovering ? "Discovering..." : "Discover"
                contentItem: RowLayout {
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    BusyIndicator {
                        visible: root.form !== null && root.form.discovering
                        running: visible
                        implicitWidth: 18
                        implicitHeight: 18
                        padding: 0
                    }
                    Label { visible: !(root.form && root.form.discovering); text: "\u25CE" }
                    Label { text: parent.parent.text }
                    Item { Layout.fillWidth: true }
                }
                onClicked: root.form.discover()
            }
            FormField { label: "Name"; key: "name"; error: root.form ? root.form.nameError : "" }
            FormField { label: "Stream URL"; key: "url"; inputHints: Qt.ImhUrlCharactersOnly; error: root.form ? root.form.urlError : "" }
            FormField { label: "Favicon URL (optional)"; key: "favicon"; inputHints: Qt.ImhUrlCharactersOnly }
            FormField { label: "Tags (optional)"; hint: "jazz, blues, local"; key: "tags" }
            FormField { label: "Description (optional)"; hint: "A short description of this station"; key: "description"; multiLine: true }

            ItemDelegate {
                id: detailsToggle
                objectName: "detailsToggle"
                Layout.fillWidth: true
                property bool open: false
                text: (open ? "\u02C5 " : "\u203A ") + "Details"
                onClicked: open = !open
            }
            ColumnLayout {
                objectName: "detailsSection"
                Layout.fillWidth: true
                visible: detailsToggle.open
                FormField { label: "Country (optional)"; key: "country" }
                FormField { label: "Country Code (optional)"; hint: "US"; key: "countryCode"; maximumLength: 2 }
                FormField { label: "Codec (optional)"; key: "codec" }
                FormField { label: "Bitrate (optional)"; hint: "128"; key: "bitrate"; inputHints: Qt.ImhDigitsOnly }
            }

            Button {
                objectName: "saveButton"
                Layout.fillWidth: true
                highlighted: true
                enabled: root.form !== null && !root.form.saving
                text: root.form ? root.form.saveLabel : ""
                contentItem: RowLayout {
                    Item { Layout.fillWidth: true }
                    BusyIndicator {
                        visible: root.form !== null && root.form.saving
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                        padding: 0
                    }
                    Label { visible: !(root.form && root.form.saving); text: parent.parent.text; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
                onClicked: root.form.save()
            }
        }
    }

    // The stream picker: one row per stream found; a tap chooses it, dismissing chooses none.
    Drawer {
        id: streamPicker
        objectName: "streamPicker"
        property var rows: []
        property bool chosen: false
        edge: Qt.BottomEdge
        // Only the form opens it; a drag from the window's edge would answer a question nobody asked.
        dragMargin: 0
        width: root.width
        height: Math.min(root.height * 0.9, pickerList.contentHeight + 16)
        onAboutToShow: chosen = false
        onClosed: if (!chosen && root.form) root.form.pickStream(-1)
        ListView {
            id: pickerList
            anchors.fill: parent
            anchors.topMargin: 8
            model: streamPicker.rows
            interactive: contentHeight > height
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "streamRow_" + index
                width: ListView.view.width
                onClicked: {
                    streamPicker.chosen = true
                    root.form.pickStream(index)
                    streamPicker.close()
                }
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: modelData.title; textFormat: Text.PlainText; font.bold: true }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            opacity: 0.75
                        }
                    }
                    Label { visible: text.length > 0; text: modelData.trailing }
                }
            }
        }
    }

    SnackBar { id: snack }
}
