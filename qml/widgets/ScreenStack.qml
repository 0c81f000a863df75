import QtQuick
import QtQuick.Controls

// The catalogue screens' navigator: push(name, properties) opens the screen of that name from
// qml/screens with the container and this navigator handed in; pop() goes back.
Item {
    id: root

    property var container: null
    // Shown at the bottom of the catalogue screens (the player bar); none: nothing.
    property Component playerBar: null
    readonly property int depth: stack.depth
    readonly property Item currentItem: stack.currentItem
    readonly property StackView stackView: stack

    function push(name: string, properties: var): var {
        const props = Object.assign({ container: root.container, navigator: root }, properties || {})
        const component = Qt.createComponent(Qt.resolvedUrl("../screens/" + name + ".qml"))
        if (component.status !== Component.Ready) {
            console.warn("ScreenStack:", component.errorString())
            return null
        }
        return stack.push(component, props)
    }

    function pop(): void {
        if (stack.depth > 1)
            stack.pop()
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
}
