import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

ApplicationWindow {
    id: window
    objectName: "appWindow"
    title: "Wavorly"
    width: 1100
    height: 760
    minimumWidth: 480
    minimumHeight: 480
    visible: true

    // The theme built from the tokens; a change of tokens or mode moves through it over 200 ms.
    color: Neu.theme.scaffoldBackground
    font: Neu.theme.text.bodyMedium.font
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink

    header: NeuAppBar {
        title: window.title
    }

    Label {
        objectName: "tagline"
        anchors.centerIn: parent
        text: appContainer ? appContainer.copyText("about.tagline").value : ""
        font: Neu.theme.text.bodyLarge.font
        color: Neu.colors.ink
        opacity: 0.7
    }
}
