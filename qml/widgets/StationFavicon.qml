import QtQuick
import QtQuick.Controls
import Wavorly.Core

// A station's image in an ink-bordered box; the radio icon when there is none or it cannot be loaded.
Item {
    id: root

    property string url
    property real size: 40
    // The border's and the icon's colour: the theme's ink, or the on-accent ink on an accent surface.
    property color ink: Neu.colors.ink
    // Empty for an address that may not be loaded: the icon shows at once.
    readonly property string imageSource: RemoteImages.source(url)
    readonly property bool showsImage: imageSource.length > 0 && image.status !== Image.Error

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        visible: root.showsImage
        radius: 4
        color: "transparent"
        border.width: Neu.tokens.borderWidth
        border.color: root.ink
        clip: true

        Image {
            id: image
            objectName: "faviconImage"
            anchors.fill: parent
            anchors.margins: parent.border.width
            source: root.imageSource
            sourceSize.width: root.size * 2
            sourceSize.height: root.size * 2
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
    }
    Icon {
        objectName: "faviconFallback"
        anchors.centerIn: parent
        visible: !root.showsImage
        iconName: "radio"
        size: root.size
        color: root.ink
    }
}
