import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The side drawer of the top-level screens: the product name and the signed-in user, the configured
// sections, the admin console for administrators, and signing in and out.
Drawer {
    id: root

    property var container: null
    property var navigator: null
    // The section of the screen that shows the drawer: "radio", "podcasts" or "admin".
    property string current: "radio"
    readonly property AppDrawerModel model: drawerModel

    objectName: "appDrawer"
    background: DrawerPanel { drawer: root }
    Overlay.modal: Veil {}
    // The full height of the window, over the app bar.
    width: Math.min(304, (parent ? parent.Window.width : 304) * 0.85)
    height: parent ? parent.Window.height : 0

    AppDrawerModel {
        id: drawerModel
        current: root.current
        drawerIds: root.container ? root.container.navigation.value.drawer : []
        podcastsEnabled: root.container ? root.container.flag("podcasts").value : false
        alarmsEnabled: root.container ? root.container.flag("alarms").value : false
        isAdmin: root.container ? root.container.adminAccess.isAdmin : false
        signedIn: root.container ? root.container.account.signedIn : false
        username: root.container ? root.container.account.user.username : ""
    }

    // Opened from the keyboard, the first entry takes the focus with its mark (the window's
    // PopupFocusReturn gives it back to the opener when the drawer closes).
    property bool openedByKeys: false
    focus: true
    onAboutToShow: {
        const at = parent ? parent.Window.activeFocusItem : null
        openedByKeys = at !== null && at.visualFocus === true
    }
    onOpened: {
        const first = entries.itemAtIndex(0)
        if (first)
            first.forceActiveFocus(openedByKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)
        else
            entries.forceActiveFocus()
    }

    function activate(entryId: string): void {
        const tap = drawerModel.tap(entryId)
        if (tap.action === "ConfirmSignOut") {
            logout.open()
            return
        }
        // The waiting dialog opens over the drawer, from the entry, and takes the focus with the mark it
        // had; the drawer goes after.
        if (tap.action === "SignIn" && root.navigator && root.navigator.appRoot)
            root.navigator.appRoot.signIn.start()
        root.close()
        if (!root.navigator)
            return
        if (tap.action === "PopToHome")
            root.navigator.popToRoot()
        else if (tap.action === "PushRoute")
            root.navigator.pushRoute(tap.route)
    }

    contentItem: ColumnLayout {
        spacing: 0

        Pane {
            objectName: "drawerHeader"
            Layout.fillWidth: true
            padding: 16
            topPadding: 24
            background: Rectangle {
                color: Neu.colors.tokens.accent
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Neu.colors.tokens.borderWidth
                    color: Neu.colors.ink
                }
            }
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 4
                Label {
                    objectName: "drawerTitle"
                    text: "Wavorly"
                    font: Neu.theme.appBar.title.font
                    color: Neu.colors.tokens.onAccent
                }
                Label {
                    objectName: "drawerUsername"
                    Layout.fillWidth: true
                    visible: drawerModel.headerUsername.length > 0
                    text: drawerModel.headerUsername
                    textFormat: Text.PlainText // the name comes from the server
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Neu.theme.text.bodySmall.font
                    color: Neu.colors.tokens.onAccent
                }
            }
        }

        ListView {
            id: entries
            objectName: "drawerEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawerModel.entries
            delegate: ItemDelegate {
                required property var modelData
                objectName: "drawerEntry_" + modelData.id
                background: RowBackground {}
                width: ListView.view.width
                highlighted: modelData.selected
                // Rows are stops of the Tab order; Enter opens one as Space and a click do, and the
                // arrows step between them.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                text: modelData.label
                contentItem: RowLayout {
                    spacing: 16
                    Icon {
                        iconName: modelData.icon
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.label
                        font.weight: modelData.selected ? Font.DemiBold : Font.Normal
                    }
                }
                onClicked: root.activate(modelData.id)
            }
        }
    }

    LazyPopup {
        id: logout
        sourceComponent: LogoutDialog {
            parent: root.parent
            onAnswered: yes => {
                if (!yes)
                    return
                root.close()
                if (root.navigator && root.navigator.appRoot)
                    root.navigator.appRoot.signIn.signOut()
            }
        }
    }
}
