import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// One job of the upload queue: the file, how far it is, and for a finished or failed one a dismiss
// button (a failed one also offers another try).
Pane {
    id: root

    required property var job
    readonly property string status: job ? job.status : ""

    signal dismissPressed()
    signal retryPressed()

    objectName: "uploadRow"
    padding: 4
    leftPadding: 16
    background: null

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
            objectName: "uploadRetry"
            visible: root.status === "failed"
            iconName: "refresh"
            iconSize: 20
            tip: "Retry"
            onClicked: root.retryPressed()
        }
        IconButton {
            objectName: "uploadDismiss"
            visible: root.status === "done" || root.status === "failed"
            iconName: "close"
            tip: "Dismiss"
            onClicked: root.dismissPressed()
        }
    }
}
