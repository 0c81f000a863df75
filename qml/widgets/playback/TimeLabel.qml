import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// A clock time; "--:--" while the time is unknown (a negative time).
Label {
    property real time: -1
    property bool tenths: false

    objectName: "timeLabel"
    text: PlaybackText.timeLabel(time, tenths)
    font: Neu.theme.text.bodySmall.font
    textFormat: Text.PlainText
}
