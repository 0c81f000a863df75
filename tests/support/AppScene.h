#pragma once
// The QML around a UI test's screens, as the app root puts it around its routes: the navigator
// ("stack", given the container), the messenger's snack bar and the update overlay.

#include <QByteArray>

namespace wavorly::test {

inline const QByteArray appSceneQml = R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

Rectangle {
    id: root
    property var container: null
    color: Neu.theme.scaffoldBackground
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    ScreenStack {
        objectName: "stack"
        anchors.fill: parent
        container: root.container
    }
    AppSnackBar { messenger: root.container.messenger }
    UpdateRequiredOverlay {
        anchors.fill: parent
        container: root.container
        visible: root.container.updateGate.required
    }
}
)";


} // namespace wavorly::test
