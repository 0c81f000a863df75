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

    IconButton {
        objectName: "muteButton"
        iconName: root.model.volumeIcon
        tip: "Mute"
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
    FlatButton {
        objectName: "outputButton"
        visible: root.sonosCast
        flat: true
        Layout.maximumWidth: 160
        onClicked: picker.open()
        contentItem: RowLayout {
            spacing: 6
            Icon {
                objectName: "outputIcon"
                iconName: root.model.outputIsSpeaker ? "speaker" : "smartphone"
                size: 24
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
