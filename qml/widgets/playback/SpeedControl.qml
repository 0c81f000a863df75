import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The playback-speed menu of the episode and recording players. A speaker always plays at normal
// speed, so with one as the output the control takes no space at all.
Item {
    id: root

    required property AudioNotifier audio
    required property bool speakerActive
    readonly property var speeds: [0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0]
    readonly property real current: audio ? audio.state.speed : 1.0

    objectName: "speedControl"
    visible: !speakerActive
    implicitWidth: visible ? button.implicitWidth : 0
    implicitHeight: visible ? button.implicitHeight : 0

    ToolButton {
        background: ToolButtonSurface {}
        id: button
        objectName: "speedButton"
        text: root.audio.speedLabel(root.current) + "\u00D7"
        icon.source: "qrc:/qt/qml/Wavorly/icons/speed.svg"
        display: AbstractButton.TextBesideIcon
        HoverTip { id: hoverTip; control: button }
        ToolTip.visible: hoverTip.show
        ToolTip.text: "Playback speed"
        onClicked: menu.open()

        AppMenu {
            id: menu
            objectName: "speedMenu"
            Repeater {
                model: root.speeds
                AppMenuItem {
                    id: entry
                    required property real modelData
                    objectName: "speed_" + root.audio.speedLabel(modelData)
                    text: root.audio.speedLabel(modelData) + "\u00D7"
                    // The check column keeps its width for every entry, so the labels line up.
                    contentItem: Row {
                        spacing: 12
                        Icon {
                            objectName: "speedCheck"
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "check"
                            size: 20
                            opacity: entry.modelData === root.current ? 1 : 0
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.text
                            font: entry.font
                        }
                    }
                    onTriggered: root.audio.changeSpeed(modelData)
                }
            }
        }
    }
}
