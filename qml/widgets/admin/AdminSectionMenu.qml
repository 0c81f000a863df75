import QtQuick
import QtQuick.Controls
import Wavorly.Core

// The admin app bars' section switcher: a menu of the five sections; the current one is disabled and
// choosing another replaces the current route, so switching does not grow the back stack (the page
// remembers where it came from, and back returns there).
ToolButton {
    id: root

    property var navigator: null
    // The admin page whose bar shows the menu: it decides how a switch leaves it.
    property var page: null
    // "home", "dups", "candidates", "stations" or "config".
    property string section: "home"
    readonly property var sections: [
        { section: "home", route: "/admin", label: "Admin home", icon: "\u25A6" },
        { section: "dups", route: "/admin/dups", label: "Duplicates", icon: "\u29C9" },
        { section: "candidates", route: "/admin/candidates", label: "FCC wikidata", icon: "\u25CE" },
        { section: "stations", route: "/admin/stations", label: "Editorial lists", icon: "\u2611" },
        { section: "config", route: "/admin/config", label: "Client config", icon: "\u2630" }
    ]
    readonly property string ownRoute: {
        for (const s of sections)
            if (s.section === section)
                return s.route
        return ""
    }

    objectName: "adminSectionMenu"
    text: "\u2699"
    font.pixelSize: 20
    ToolTip.text: "Admin sections"
    ToolTip.visible: hovered
    Accessible.name: "Admin sections"
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "adminSectionMenuPopup"
        y: root.height
        Repeater {
            model: root.sections
            delegate: MenuItem {
                required property var modelData
                objectName: "adminSection_" + modelData.section
                text: modelData.icon + "   " + modelData.label
                enabled: modelData.section !== root.section
                onTriggered: {
                    if (!root.navigator || modelData.section === root.section)
                        return
                    if (root.page)
                        root.page.switchTo(modelData.route)
                    else
                        root.navigator.replaceRoute(modelData.route)
                }
            }
        }
    }
}
