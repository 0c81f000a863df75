import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Material

// One icon of the Material set shipped under icons/, by its name, drawn in one colour: the foreground of
// where it sits (the theme's ink, the on-accent colour on an accent bar) unless it is given another.
IconImage {
    id: root

    property string iconName
    property real size: 24

    objectName: "icon_" + iconName
    source: iconName.length > 0 ? "qrc:/qt/qml/Wavorly/icons/" + iconName + ".svg" : ""
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    color: Material.foreground
}
