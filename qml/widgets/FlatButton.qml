import QtQuick
import QtQuick.Controls

// A flat (text) button whose hover and press draw under either renderer.
Button {
    flat: true
    background: ButtonSurface {}
}
