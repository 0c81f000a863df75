import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Mute, volume, the sleep timer and, with casting offered, the current output.
RowLayout {
    id: root

    required property NowPlayingModel model
    required property AudioNotifier audio
    property bool sonosCast: false

    objectName: "volumeDeviceBar"
    spacing: 0

    ToolButton {
        objectName: "muteButton"
        readonly property string iconName: root.model.volumeIcon
        text: PlaybackText.icon(iconName)
        ToolTip.visible: hovered
        ToolTip.text: "Mute"
        onClicked: root.model.toggleMute()
    }
    NeuSlider {
        objectName: "volumeSlider"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: root.model.volume
        onMoved: root.model.setVolume(value)
    }
    SleepTimerButton {
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        audio: root.audio
    }
    Button {
        objectName: "outputButton"
        visible: root.sonosCast
        flat: true
        Layout.maximumWidth: 160
        onClicked: picker.open()
        contentItem: RowLayout {
            spacing: 6
            Label {
                objectName: "outputIcon"
                readonly property string iconName: root.model.outputIsSpeaker ? "speaker" : "phone"
                text: PlaybackText.icon(iconName)
                font.pixelSize: 20
            }
            Label {
                objectName: "outputName"
                Layout.fillWidth: true
                text: root.model.outputName
                textFormat: Text.PlainText // speaker names come from the network
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    LazyPopup {
        id: picker
        sourceComponent: SpeakerPicker {
            model: root.model
            parent: root.Window.window ? root.Window.window.contentItem : root
        }
    }
}
