import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// What a signed-out user sees where an account is needed: why, and the "Login" that starts the
// sign-in at once (as the drawer's entry does).
ColumnLayout {
    id: root

    property var navigator: null
    property alias text: message.text
    // The message's objectName and alignment.
    property string labelName: ""
    property int alignment: Text.AlignHCenter

    spacing: 12

    Label {
        id: message
        objectName: root.labelName
        Layout.fillWidth: true
        horizontalAlignment: root.alignment
        font: Neu.theme.text.bodyLarge.font
        color: Neu.colors.ink
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    NeuButton {
        objectName: "signInPromptLogin"
        Layout.alignment: root.alignment === Text.AlignHCenter ? Qt.AlignHCenter : Qt.AlignLeft
        text: "Login"
        enabled: root.navigator !== null && root.navigator.appRoot !== null
        onClicked: root.navigator.appRoot.signIn.start()
    }
}
