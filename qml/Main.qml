import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

// The app root: one window with the root navigator (the home screen first), the two full-window
// overlays above every route, the app-wide messenger's banner and snack bar, the consent dialogs of
// remote control and the sign-in waiting dialog.
ApplicationWindow {
    id: window
    objectName: "appWindow"
    title: "Wavorly"
    width: 1100
    height: 760
    minimumWidth: 480
    minimumHeight: 480
    visible: true
    locale: Qt.locale("en_US")

    // The theme built from the tokens; a change of tokens or mode moves through it over 200 ms.
    color: Neu.theme.scaffoldBackground
    font: Neu.theme.text.bodyMedium.font
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink

    readonly property AppRoot appRoot: app
    readonly property ScreenStack navigator: rootNavigator

    // Closing while a capture or a take records asks first; "Cancel" keeps both running. A quit signal
    // ends the run without closing the window, so it never asks.
    property bool quitAnswered: false
    onClosing: close => {
        const question = window.quitAnswered ? "" : app.quitQuestion()
        if (question === "")
            return
        close.accepted = false
        quitDialog.ask("Quit Wavorly?", question,
                       [{ id: "cancel", label: "Cancel" }, { id: "quit", label: "Quit", danger: true }])
    }

    AppRoot {
        id: app
        objectName: "appRoot"
        container: appContainer
        windowVisibility: window.visibility
        navigator: rootNavigator
    }

    // The routes sit below the banner while it shows.
    AppBanner {
        id: appBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        messenger: appContainer ? appContainer.messenger : null
    }

    ScreenStack {
        id: rootNavigator
        objectName: "rootNavigator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBanner.bottom
        anchors.bottom: parent.bottom
        container: appContainer
        appRoot: app
        playerBar: Component {
            // The players it opens get the container and the navigator, as the home screen's do: the
            // episode player's transcript needs both.
            PlayerBar {
                container: appContainer
                navigator: rootNavigator
                stack: rootNavigator.stackView
            }
        }
        Component.onCompleted: push("HomeScreen", {})
    }

    // The overlays: both fill the window and take every input while they show.
    Loader {
        anchors.fill: parent
        z: 10
        active: app.loginRecovering
        sourceComponent: LoginRecoveryOverlay {}
    }
    Loader {
        objectName: "updateOverlayLoader"
        anchors.fill: parent
        z: 11
        active: app.updateRequired
        sourceComponent: UpdateRequiredOverlay {
            container: appContainer
        }
    }

    KeyboardFocusMark {
        parent: Overlay.overlay
        window: window
    }
    PopupFocusReturn { window: window }

    // A notice that arrives while a sheet, a menu, a dialog or the drawer is open is read above it.
    AppSnackBar {
        parent: Overlay.overlay
        messenger: appContainer ? appContainer.messenger : null
    }

    Loader {
        active: app.signIn ? app.signIn.waiting : false
        sourceComponent: SignInWaitingDialog {
            parent: window.contentItem
            visible: true
            address: app.signIn.address
            browserUnavailable: app.signIn.browserUnavailable
            onCancelRequested: app.signIn.cancel()
        }
    }

    ChoiceDialog {
        id: quitDialog
        objectName: "quitDialog"
        property bool quitting: false
        parent: Overlay.overlay
        focusChoice: "cancel"
        onAnswered: choice => quitting = choice === "quit"
        onClosed: if (quitting) {
            window.quitAnswered = true
            window.close()
        }
    }

    // One consent dialog per request of the app-wide listeners; the dialog answers its request itself,
    // and closes without an answer when the request is withdrawn.
    Component {
        id: consentDialog
        RemoteControlPrompt {
            id: dialog
            onClosed: destroy()
            Connections {
                target: dialog.inbox
                function onWithdrawn() { dialog.close() }
            }
        }
    }
    Connections {
        target: app.listeners
        function onConsentRequested(request) {
            consentDialog.createObject(window.contentItem, { inbox: request }).open()
        }
    }
}
