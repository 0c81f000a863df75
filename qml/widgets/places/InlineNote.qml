import QtQuick
import QtQuick.Controls

// A short note inside the place tree (an error of an unfolded part).
Label {
    property int depth: 0
    objectName: "inlineNote"
    leftPadding: depth * 20 + 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
