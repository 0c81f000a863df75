import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The recordings library as a page of its own.
Page {
    id: root
    // Content keeps a readable width in a wide window; the app bar spans it.
    leftPadding: Neu.sideInset(width)
    rightPadding: Neu.sideInset(width)

    property var container: null
    property var navigator: null

    // The stack asks before it pops: a folder shown or a selection is undone first.
    function handleBack(): bool { return body.handleBack() }

    objectName: "recordingsScreen"

    header: ScreenBar {
        title: "Recordings"
        navigator: root.navigator
    }

    RecordingsBody {
        id: body
        anchors.fill: parent
        container: root.container
        navigator: root.navigator
    }
}
