import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The square artwork of a show or an episode; a grey square with the podcasts icon when there is no
// image or it cannot be loaded (also while it loads).
Item {
    id: root

    property string url
    property real size: 36
    readonly property string imageSource: RemoteImages.source(url)
    readonly property bool showsImage: imageSource.length > 0 && image.status === Image.Ready

    objectName: "podcastArt"
    implicitWidth: size
    implicitHeight: size

    Image {
        id: image
        objectName: "podcastArtImage"
        anchors.fill: parent
        visible: root.showsImage
        source: root.imageSource
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        objectName: "podcastArtPlaceholder"
        anchors.fill: parent
        visible: !root.showsImage
        color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
        Icon {
            anchors.centerIn: parent
            iconName: "podcasts"
        }
    }
}
