import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The frame of every admin screen: its app bar with the section menu, the body, and the player bar.
// The body is built only while the server confirms the account as an administrator; anyone else who
// reaches the route sees a short refusal, and a body already built goes when the confirmation does.
Page {
    id: root

    property var container: null
    property var navigator: null
    property string section: "home"
    // The screen's own body, built only for an administrator.
    property Component body: null
    // Extra app bar actions before the section menu (Refresh, help).
    default property alias actions: extraActions.data
    // Under the title inside the app bar (filters, search), shown only with the body.
    property Component barExtension: null
    readonly property bool allowed: container !== null && container.adminAccess.isAdmin
    readonly property bool checking: container !== null && container.adminAccess.loading
    readonly property Item bodyItem: bodyLoader.item
    // The console's screens this one was switched from, oldest first: back returns to the last of them
    // before it leaves the console.
    property var consoleTrail: []
    // Edits not saved yet: every way out asks first.
    property bool unsaved: false
    property bool _leaving: false

    function _ask(then: var): void {
        discard.then = then
        discard.ask("Discard changes?", "Your changes are not saved.",
                    [{ id: "keep", label: "Keep editing" }, { id: "discard", label: "Discard", danger: true }])
    }
    function _back(): void {
        _leaving = true
        if (consoleTrail.length > 0)
            navigator.replaceRouteWith(consoleTrail[consoleTrail.length - 1], { consoleTrail: consoleTrail.slice(0, -1) })
        else
            navigator.pop()
    }
    // Another section from the section menu, in place of this one.
    function switchTo(route: string): void {
        const go = () => {
            _leaving = true
            const at = consoleTrail.indexOf(route)
            const trail = at >= 0 ? consoleTrail.slice(0, at) : consoleTrail.concat([sectionMenu.ownRoute])
            navigator.replaceRouteWith(route, { consoleTrail: trail })
        }
        if (unsaved && allowed)
            _ask(go)
        else
            go()
    }
    function handleBack(): bool {
        if (_leaving || !navigator)
            return false
        if (unsaved && allowed) {
            _ask(() => _back())
            return true
        }
        if (consoleTrail.length > 0) {
            _back()
            return true
        }
        return false
    }

    header: Column {
        ScreenBar {
            width: parent.width
            title: root.title
            navigator: root.navigator
            Row {
                id: extraActions
                visible: root.allowed
            }
            AdminSectionMenu {
                id: sectionMenu
                navigator: root.navigator
                page: root
                section: root.section
            }
        }
        Loader {
            width: parent.width
            active: root.allowed && root.barExtension !== null
            visible: active
            sourceComponent: root.barExtension
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Loader {
            id: bodyLoader
            objectName: "adminBody"
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root.allowed && root.body !== null
            visible: active
            sourceComponent: root.body
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !root.allowed
            BusyIndicator {
                anchors.centerIn: parent
                running: root.checking
                visible: root.checking
            }
            ColumnLayout {
                objectName: "adminRefusal"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: !root.checking
                spacing: 8
                Label {
                    Layout.maximumWidth: Neu.maxContentWidth
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Administrators only"
                    font: Neu.theme.text.titleLarge.font
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "adminRefusalText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Only an administrator of this server can open this page."
                    wrapMode: Text.Wrap
                    opacity: 0.8
                }
            }
        }
        Loader {
            Layout.fillWidth: true
            sourceComponent: root.navigator ? root.navigator.playerBar : null
        }
    }

    // The way out runs once the dialog has closed: leaving destroys this page, and the dialog with it.
    ChoiceDialog {
        id: discard
        objectName: "discardDialog"
        property var then: null
        property var pending: null
        parent: Overlay.overlay
        onAnswered: choice => pending = choice === "discard" ? then : null
        onClosed: {
            const go = pending
            pending = null
            if (go)
                go()
        }
    }
}
