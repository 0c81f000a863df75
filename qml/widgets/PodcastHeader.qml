import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The top of a show's screen: the artwork at 96 beside the title, the author and the episode count.
// Positioners, not layouts: the title wraps, so its height follows the width.
Item {
    id: root

    required property var show
    property string episodeCount

    implicitHeight: Math.max(art.height, info.height)

    PodcastArt {
        id: art
        url: root.show.imageUrl
        size: 96
    }
    Column {
        id: info
        x: art.width + 16
        width: root.width - x
        spacing: 4
        Label {
            objectName: "podcastHeaderTitle"
            width: parent.width
            text: root.show.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            objectName: "podcastHeaderAuthor"
            width: parent.width
            visible: text.length > 0
            text: root.show.author
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.8
        }
        Label {
            objectName: "podcastHeaderCount"
            visible: text.length > 0
            text: root.episodeCount
            font.pixelSize: 12
            opacity: 0.8
        }
    }
}
