import QtQuick
import QtQuick.Controls
import Wavorly

// The back arrow that leads the bar of every pushed screen: it pops the navigator, or the plain
// StackView the screen sits in when it has no navigator. Hidden on the first screen.
IconButton {
    id: root

    property var navigator: null
    property StackView view: null
    readonly property int depth: navigator ? navigator.depth : view ? view.depth : 0

    objectName: "backButton"
    visible: depth > 1
    text: "Back"
    iconName: "arrow_back"
    onClicked: {
        if (navigator)
            navigator.pop()
        else if (view && view.depth > 1)
            view.pop()
    }
}
