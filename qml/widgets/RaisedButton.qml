import QtQuick
import QtQuick.Controls

// A raised (not flat) button whose surface draws under either renderer.
Button {
    background: ButtonSurface {}
}
