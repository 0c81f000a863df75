import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A dialog whose title is shown as plain text: titles often carry names from the server, and the
// style's own title label would read markup in them. Its surface is drawn under either renderer.
Dialog {
    id: root

    background: PopupSurface { popup: root }
    Overlay.modal: Veil {}

    header: Label {
        objectName: "dialogTitle"
        visible: text.length > 0
        text: root.title
        textFormat: Text.PlainText
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
    }
}
