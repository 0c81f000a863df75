import QtQuick
import QtQuick.Controls
import Wavorly
import Wavorly.Core

// The admin app bars' section switcher: a menu of the five sections; the current one is disabled and
// choosing another replaces the current route, so switching does not grow the back stack (the page
// remembers where it came from, and back returns there).
IconButton {
    id: root

    property var navigator: null
    // The admin page whose bar shows the menu: it decides how a switch leaves it.
    property var page: null
    // "home", "dups", "candidates", "stations" or "config".
    property string section: "home"
    readonly property var sections: [
        { section: "home", route: "/admin", label: "Admin home", icon: "dashboard" },
        { section: "dups", route: "/admin/dups", label: "Duplicates", icon: "merge" },
        { section: "candidates", route: "/admin/candidates", label: "FCC wikidata", icon: "radio" },
        { section: "stations", route: "/admin/stations", label: "Editorial lists", icon: "fact_check" },
        { section: "config", route: "/admin/config", label: "Client config", icon: "tune" }
    ]
    readonly property string ownRoute: {
        for (const s of sections)
            if (s.section === section)
                return s.route
        return ""
    }

    objectName: "adminSectionMenu"
    iconName: "settings"
    tip: "Admin sections"
    Accessible.name: "Admin sections"
    onClicked: menu.open()

    AppMenu {
        id: menu
        objectName: "adminSectionMenuPopup"
        y: root.height
        Repeater {
            model: root.sections
            delegate: AppMenuItem {
                required property var modelData
                objectName: "adminSection_" + modelData.section
                icon.source: "qrc:/qt/qml/Wavorly/icons/" + modelData.icon + ".svg"
                text: modelData.label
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
