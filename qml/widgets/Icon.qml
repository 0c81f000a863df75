import QtQuick
import QtQuick.Controls.impl
import Wavorly.Core

// One icon of the Material set shipped under icons/, by its name, drawn in one colour: the theme's ink
// unless the place it sits on needs another.
IconImage {
    id: root

    property string iconName
    property real size: 24

    objectName: "icon_" + iconName
    source: iconName.length > 0 ? "qrc:/qt/qml/Wavorly/icons/" + iconName + ".svg" : ""
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    color: Neu.colors.ink
}
