import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The catalogue screens' navigator: push(name, properties) opens the screen of that name from
// qml/screens with the container and this navigator handed in; pop() goes back.
Item {
    id: root

    property var container: null
    // Resolves named routes and place links (the app root); without one only push(name) works.
    property var appRoot: null
    // Shown at the bottom of the catalogue screens (the player bar); none: nothing.
    property Component playerBar: null
    readonly property int depth: stack.depth
    readonly property Item currentItem: stack.currentItem
    readonly property StackView stackView: stack
    // Where the focus goes back to, and where it goes when its control leaves (screens use focusRow).
    readonly property FocusKeeper focusKeeper: keeper

    function push(name: string, properties: var): var {
        const props = Object.assign({ container: root.container, navigator: root }, properties || {})
        const component = Qt.createComponent(Qt.resolvedUrl("../screens/" + name + ".qml"))
        if (component.status !== Component.Ready) {
            console.warn("ScreenStack:", component.errorString())
            return null
        }
        return stack.push(component, props)
    }

    // The current screen gives way to another (a preview to the show it subscribed to).
    function replace(name: string, properties: var): var {
        const props = Object.assign({ container: root.container, navigator: root }, properties || {})
        const component = Qt.createComponent(Qt.resolvedUrl("../screens/" + name + ".qml"))
        if (component.status !== Component.Ready) {
            console.warn("ScreenStack:", component.errorString())
            return null
        }
        return stack.replace(component, props)
    }
    // replace, and the new screen's item named `focusName` takes the focus the current one had.
    function replaceFocusing(name: string, properties: var, focusName: string): var {
        keeper.handOver(focusName)
        return replace(name, properties)
    }

    // A screen with handleBack() may use the request itself (to leave a folder, say) and stay.
    function pop(): void {
        const screen = stack.currentItem
        if (screen && typeof screen.handleBack === "function" && screen.handleBack())
            return
        if (stack.depth > 1)
            stack.pop()
    }

    // A named route ("/settings") or a place link ("/browse/de"); a name nothing builds opens nothing.
    function pushRoute(route: string): var {
        const resolved = root.appRoot ? root.appRoot.route(route) : null
        if (!resolved || !resolved.screen) {
            console.warn("ScreenStack: no route named", route)
            return null
        }
        return push(resolved.screen, resolved.properties)
    }

    // The current screen gives way to a named route (the admin sections switch without growing the stack).
    function replaceRoute(route: string): var {
        const resolved = root.appRoot ? root.appRoot.route(route) : null
        if (!resolved || !resolved.screen) {
            console.warn("ScreenStack: no route named", route)
            return null
        }
        return replace(resolved.screen, resolved.properties)
    }

    // A screen about one record of the account signed in (a recording being edited, say) declares
    // `readonly property bool ofAccount: true`. When that account goes (a sign-out, another account) it
    // goes too, with every screen above it, at once: they showed the previous account's record. A
    // sign-in after nobody closes nothing (a station typed before signing in stays). Screens that list
    // an account's data stay and show the new account's.
    Connections {
        target: root.container ? root.container.account : null
        function onAccountLeft() {
            for (let i = 1; i < stack.depth; ++i) {
                const screen = stack.get(i, StackView.DontLoad)
                if (screen && screen.ofAccount === true) {
                    stack.pop(stack.get(i - 1, StackView.DontLoad), StackView.Immediate)
                    return
                }
            }
        }
    }

    // replaceRoute with more properties for the new screen (the admin console's way back).
    function replaceRouteWith(route: string, extra: var): var {
        const resolved = root.appRoot ? root.appRoot.route(route) : null
        if (!resolved || !resolved.screen) {
            console.warn("ScreenStack: no route named", route)
            return null
        }
        return replace(resolved.screen, Object.assign({}, resolved.properties || {}, extra || {}))
    }

    // Back to the first screen (the home screen).
    function popToRoot(): void {
        if (stack.depth > 1)
            stack.pop(null)
    }

    FocusKeeper {
        id: keeper
        stack: stack
    }

    StackView {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent
        // Screens appear at once: tests and people both read them as soon as they are pushed.
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
    }

    // Enter and Return press the focused button or list row as Space does.
    EnterPresses { id: presses }
    Keys.onReturnPressed: event => presses.press(event, Window.activeFocusItem)
    Keys.onEnterPressed: event => presses.press(event, Window.activeFocusItem)

    // The keys and the mouse button people go back with elsewhere do what the back arrow does. An open
    // popup's own Escape makes the key ambiguous, so the popup closes and the screen stays.
    Shortcut {
        sequences: ["Esc", "Alt+Left", "Back"]
        // The first screen too, when it may use the request itself (the home screen's search and pages).
        enabled: root.depth > 1 || (stack.currentItem !== null && typeof stack.currentItem.handleBack === "function")
        onActivated: root.pop()
    }
    // Above the screens, it takes the back button only; every other press passes through to them.
    MouseArea {
        objectName: "mouseBack"
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: root.pop()
    }
}
