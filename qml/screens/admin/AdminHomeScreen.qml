import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The admin console's start page: one snapshot of the catalogue in four cards whose lines lead to
// the queues and lists where the work is done.
AdminPage {
    id: root

    objectName: "adminHomeScreen"
    title: "Admin"
    section: "home"

    IconButton {
        objectName: "adminRefresh"
        iconName: "refresh"
        iconSize: 24
        tip: "Refresh"
        Accessible.name: "Refresh"
        onClicked: if (root.bodyItem) root.bodyItem.model.refresh()
    }

    body: Component {
        Item {
            id: body
            readonly property AdminHomeModel model: holder.model

            QtObject {
                id: holder
                property AdminHomeModel model: null
            }
            Component.onCompleted: holder.model = root.container.beginAdminHome(body)

            function go(route: string): void {
                if (route && root.navigator)
                    root.navigator.pushRoute(route)
            }

            BusyIndicator {
                anchors.centerIn: parent
                visible: body.model !== null && body.model.isLoading
                running: visible
            }
            Label {
                objectName: "adminOverviewError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                horizontalAlignment: Text.AlignHCenter
                visible: body.model !== null && body.model.errorText !== ""
                text: body.model ? body.model.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Flickable {
                id: overview
                objectName: "adminOverview"
                anchors.fill: parent
                visible: body.model !== null && body.model.cards.length > 0
                contentHeight: cardColumn.implicitHeight + 32
                clip: true
                ScrollBar.vertical: ScrollBar {}
                KeepFocusInView { flickable: overview }

                ColumnLayout {
                    id: cardColumn
                    x: Math.max(16, (parent.width - width) / 2)
                    y: 16
                    width: Math.min(root.width - 32, 760)
                    spacing: 12

                    Repeater {
                        model: body.model ? body.model.cards : []
                        delegate: DashboardCard {
                            required property var modelData
                            Layout.fillWidth: true
                            card: modelData
                            onOpen: route => body.go(route)
                        }
                    }
                    Label {
                        objectName: "adminOverviewFooter"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: body.model ? body.model.footer : ""
                        textFormat: Text.PlainText
                        font: Neu.theme.text.bodySmall.font
                        opacity: 0.8
                    }
                }
            }
        }
    }
}
