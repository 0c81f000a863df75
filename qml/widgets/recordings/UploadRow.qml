import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One job of the upload queue: the file, how far it is, and for a finished or failed one a dismiss
// button (a failed one also offers another try). The row is its list's stop of the Tab order while it
// is current: Enter or Space tries a failed one again, Delete dismisses.
Pane {
    id: root

    required property var job
    readonly property string status: job ? job.status : ""
    property bool current: true

    signal dismissPressed()
    signal retryPressed()

    objectName: "uploadRow"
    padding: 4
    leftPadding: 16
    background: null
    focusPolicy: current || activeFocus ? Qt.StrongFocus : Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: job ? job.fileName : ""
    Accessible.description: (retry.visible ? "Enter: Retry. " : "") + (dismiss.visible ? "Delete: Dismiss" : "")
    Keys.onPressed: event => {
        const retryKey = event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
        if (retryKey && retry.visible && !event.isAutoRepeat) {
            root.retryPressed()
            event.accepted = true
        } else if ((event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) && dismiss.visible) {
            root.dismissPressed()
            event.accepted = true
        }
    }

    contentItem: RowLayout {
        spacing: 12
        Icon {
            iconName: root.status === "failed" ? "warning" : root.status === "done" ? "check" : "upload"
            color: root.status === "failed" ? Neu.colors.tokens.error : root.Material.foreground
            size: 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "uploadName"
                Layout.fillWidth: true
                text: root.job ? root.job.fileName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "uploadStatus"
                Layout.fillWidth: true
                text: root.job ? root.job.statusLine : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: root.status === "failed" ? Neu.colors.tokens.error : root.Material.foreground
                opacity: root.status === "failed" ? 1 : 0.75
            }
            Label {
                objectName: "uploadDetails"
                Layout.fillWidth: true
                visible: text !== ""
                text: root.job ? root.job.details : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                opacity: 0.75
            }
            ProgressBar {
                objectName: "uploadProgress"
                Layout.fillWidth: true
                visible: root.status === "uploading"
                value: root.job ? root.job.progress : 0
                implicitHeight: 3
            }
        }
        IconButton {
            id: retry
            objectName: "uploadRetry"
            focusPolicy: Qt.NoFocus
            visible: root.status === "failed"
            iconName: "refresh"
            iconSize: 20
            tip: "Retry"
            onClicked: root.retryPressed()
        }
        IconButton {
            id: dismiss
            objectName: "uploadDismiss"
            focusPolicy: Qt.NoFocus
            visible: root.status === "done" || root.status === "failed"
            iconName: "close"
            tip: "Dismiss"
            onClicked: root.dismissPressed()
        }
    }
}
