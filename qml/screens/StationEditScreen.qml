import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Adds one of the user's own stations or edits one, with stream discovery from the website.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null
    // The station to edit; none: a new station.
    property var station: undefined

    readonly property StationEditForm form: formHolder.form

    objectName: "stationEditScreen"
    // The station is the account's own: a change of account closes the editor (ScreenStack).
    readonly property bool ofAccount: true

    QtObject {
        id: formHolder
        property StationEditForm form: null
    }
    Component.onCompleted: if (container) formHolder.form = container.stationEditing.begin(station === undefined ? null : station, root)

    function handleBack(): bool { return discard.check() }
    DiscardChangesGuard {
        id: discard
        navigator: root.navigator
        edited: root.form !== null && root.form.edited
    }

    Connections {
        target: root.form
        function onSaved() { discard.leave() }
        function onNotice(text, durationMs) { snack.show(text, durationMs) }
        function onChooseStream(rows) { streamPicker.rows = rows; streamPicker.open() }
    }

    // What plays stays in reach here too.
    footer: Loader {
        objectName: "screenPlayerBar"
        sourceComponent: root.navigator ? root.navigator.playerBar : null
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

            // The label stays above the field: a placeholder would vanish once the field holds a value.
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
                spacing: 4
                Label {
                    objectName: "label_" + formField.key
                    Layout.fillWidth: true
                    text: formField.label
                    font: Neu.theme.text.labelLarge.font
                    color: Neu.colors.ink
                }
                NeuTextField {
                    objectName: "field_" + formField.key
                    Layout.fillWidth: true
                    visible: !formField.multiLine
                    placeholderText: formField.hint
                    error: formField.error.length > 0
                    text: root.form ? root.form[formField.key] : ""
                    maximumLength: formField.maximumLength
                    inputMethodHints: formField.inputHints
                    onTextEdited: root.form[formField.key] = text
                }
                TextArea {
                    id: area
                    objectName: "area_" + formField.key
                    Layout.fillWidth: true
                    visible: formField.multiLine
                    placeholderText: formField.hint
                    text: root.form ? root.form[formField.key] : ""
                    wrapMode: TextEdit.Wrap
                    // As the one-line fields: the text clear of the outline.
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 12
                    bottomPadding: 12
                    font: Neu.theme.text.bodyLarge.font
                    color: Neu.colors.ink
                    Layout.minimumHeight: font.pixelSize * 3
                    Layout.maximumHeight: font.pixelSize * 6
                    background: Rectangle {
                        color: "transparent"
                        radius: Neu.theme.input.radius
                        border.color: Neu.colors.ink
                        border.width: area.activeFocus ? Neu.theme.input.focusedBorder.width : Neu.theme.input.enabledBorder.width
                    }
                    onTextChanged: if (root.form && activeFocus) root.form[formField.key] = text
                    // Tab moves on, as from the one-line fields: a description has no use for tab characters.
                    Keys.onTabPressed: event => {
                        area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    }
                    Keys.onBacktabPressed: event => {
                        area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        event.accepted = true
                    }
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
            SpinnerButton {
                objectName: "discoverButton"
                Layout.fillWidth: true
                enabled: root.form !== null && root.form.canDiscover
                text: root.form && root.form.discovering ? "Discovering..." : "Discover"
                busy: root.form !== null && root.form.discovering
                iconName: "travel_explore"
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
                background: RowBackground {}
                Layout.fillWidth: true
                property bool open: false
                icon.source: open ? "qrc:/qt/qml/Wavorly/icons/expand_more.svg" : "qrc:/qt/qml/Wavorly/icons/chevron_right.svg"
                text: "Details"
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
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

            SpinnerButton {
                objectName: "saveButton"
                Layout.fillWidth: true
                highlighted: true
                enabled: root.form !== null && !root.form.saving
                text: root.form ? root.form.saveLabel : ""
                busy: root.form !== null && root.form.saving
                spinnerSize: 20
                labelWhileBusy: false
                boldLabel: true
                onClicked: root.form.save()
            }
        }
    }

    // The stream picker: one row per stream found; a tap chooses it, dismissing chooses none.
    Drawer {
        id: streamPicker
        objectName: "streamPicker"
        background: DrawerPanel { drawer: streamPicker }
        Overlay.modal: Veil {}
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
            // One stop of the Tab order, its current row; the arrows move between the rows.
            ListKeys { view: pickerList }
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "streamRow_" + index
                background: RowBackground {}
                focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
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
