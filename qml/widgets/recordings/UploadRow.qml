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
        Label {
            text: root.status === "failed" ? "\u26A0" : root.status === "done" ? "\u2713" : "\u2B71"
            color: root.status === "failed" ? Neu.colors.tokens.error : root.Material.foreground
            font.pixelSize: 18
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
            ProgressBar {
                objectName: "uploadProgress"
                Layout.fillWidth: true
                visible: root.status === "uploading"
                value: root.job ? root.job.progress : 0
                implicitHeight: 3
            }
        }
        ToolButton {
            objectName: "uploadRetry"
            visible: root.status === "failed"
            text: "\u21BB"
            font.pixelSize: 18
            ToolTip.visible: hovered
            ToolTip.text: "Retry"
            onClicked: root.retryPressed()
        }
        ToolButton {
            objectName: "uploadDismiss"
            visible: root.status === "done" || root.status === "failed"
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: "Dismiss"
            onClicked: root.dismissPressed()
        }
    }
}
