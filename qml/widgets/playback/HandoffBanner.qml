import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// Offers to continue here what another of the user's devices played last. Once either button is
// chosen it stays hidden for the life of the screen, even when a new offer is computed.
Pane {
    id: root

    required property HandoffNotifier handoff
    property bool _dismissed: false

    objectName: "handoffBanner"
    visible: !_dismissed && handoff && handoff.available
    padding: 12

    RowLayout {
        anchors.fill: parent
        spacing: 12

        Icon {
            iconName: "devices"
            Accessible.ignored: true
        }
        Label {
            objectName: "handoffText"
            Layout.fillWidth: true
            text: root.handoff ? root.handoff.text : ""
            textFormat: Text.PlainText // titles and device names come from servers
            wrapMode: Text.Wrap
        }
        FlatButton {
            objectName: "handoffDismiss"
            text: "Dismiss"
            flat: true
            onClicked: root._dismissed = true
        }
        FlatButton {
            objectName: "handoffContinue"
            text: "Continue"
            flat: true
            onClicked: {
                root.handoff.continuePlayback()
                root._dismissed = true
            }
        }
    }
}
