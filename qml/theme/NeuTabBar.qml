import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A tab bar without a divider; its tabs (NeuTabButton) draw the connected indicator themselves.
TabBar {
    id: root
    z: 1 // the selected tab paints over the top border of the content below
    background: Item {}
    // No highlight line: the selected tab draws itself.
    contentItem: ListView {
        model: root.contentModel
        currentIndex: root.currentIndex
        spacing: root.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        interactive: false
        clip: false
    }
}
