import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// The first screen of the window: the configured catalogue tabs, or the station search while it is
// open, with the handoff banner above and the player bar below; the drawer on the side.
Page {
    id: root

    property var container: null
    property var navigator: null
    readonly property HomeScreenModel model: home
    readonly property AppDrawer drawer: appDrawer

    // The back keys and the mouse's back button come here first, as this screen is never popped: they
    // close the search, else the shown page may use them (the recordings page leaves a folder). At the
    // top of a page they do nothing, as on the rest of this screen; under the open drawer they are the
    // drawer's.
    function handleBack(): bool {
        if (appDrawer.visible)
            return false
        if (home.searching) {
            home.toggleSearch()
            searchButton.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        const page = pages.itemAt(home.currentIndex)
        const body = page ? page.item : null
        return body !== null && typeof body.handleBack === "function" && body.handleBack()
    }

    objectName: "homeScreen"

    HomeScreenModel {
        id: home
        homeTabs: root.container ? root.container.navigation.value.homeTabs : []
        recordingsEnabled: root.container ? root.container.flag("recordings").value : false
        signedIn: root.container ? root.container.account.signedIn : false
        catalogue: root.container ? root.container.catalogue : null
    }

    header: ToolBar {
        id: appBar
        objectName: "homeAppBar"

        readonly property var style: Neu.theme.appBar
        readonly property color onAccent: Neu.colors.tokens.onAccent

        readonly property int stripHeight: 48

        // The bar draws its own rule only while searching; the tab strip carries one otherwise. Sizes
        // follow the model, never the items' visibility: the stack hides this screen under every pushed
        // one, and sizes taken from that hiding stay wrong when the screen comes back.
        implicitHeight: 56 + (home.searching ? style.ruleWidth : stripHeight)
        Material.elevation: 0
        Material.foreground: style.foreground

        background: Rectangle {
            color: appBar.style.background
            Rectangle {
                visible: home.searching
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: appBar.style.ruleWidth
                color: appBar.style.ruleColor
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                spacing: 4
                // The bar's buttons keep their keys' mark inside the bar: below it the rule of the
                // search bar would swallow the ring's edge.
                readonly property bool holdsFocusMark: true

                IconButton {
                    objectName: "drawerButton"
                    text: "Menu"
                    iconName: "menu"
                    onClicked: appDrawer.open()
                }
                Label {
                    objectName: "appBarTitle"
                    Layout.fillWidth: true
                    visible: !home.searching
                    text: "Wavorly"
                    font: appBar.style.title.font
                    color: appBar.style.title.color
                }
                AppBarSearchField {
                    id: searchField
                    Layout.fillWidth: true
                    visible: home.searching
                    text: home.searchText
                    placeholderText: "Search stations..."
                    onTextEdited: home.searchChanged(text)
                }
                IconButton {
                    id: searchButton
                    objectName: "searchButton"
                    text: home.searching ? "Close search" : "Search"
                    iconName: home.searching ? "close" : "search"
                    Layout.rightMargin: 8
                    onClicked: home.toggleSearch()
                }
            }

            Rectangle {
                id: tabStrip
                objectName: "homeTabStrip"
                Layout.fillWidth: true
                visible: !home.searching
                Layout.preferredHeight: appBar.stripHeight
                color: Neu.colors.tabStrip
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Neu.colors.tokens.borderWidth
                    color: Neu.colors.ink
                }
                NeuTabBar {
                    id: tabBar
                    objectName: "homeTabs"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: 8
                    width: Math.min(parent.width - 16, home.tabs.length * 160)
                    currentIndex: home.currentIndex
                    onCurrentIndexChanged: home.currentIndex = currentIndex
                    Repeater {
                        model: home.tabs
                        delegate: NeuTabButton {
                            required property var modelData
                            objectName: "homeTab_" + modelData.id
                            text: modelData.label
                            // Side by side without a gap: a ring outside would merge with the next
                            // tab's outline, so it goes inside.
                            readonly property bool holdsFocusMark: true
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Content keeps a readable width in a wide window; the app bar and the player bar span it.
        HandoffBanner {
            Layout.fillWidth: true
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            handoff: root.container ? root.container.handoffCandidate : null
        }

        Item {
            Layout.fillWidth: true
            Layout.maximumWidth: Neu.maxContentWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true

            StackLayout {
                objectName: "homePages"
                anchors.fill: parent
                visible: !home.searching
                currentIndex: home.currentIndex
                Repeater {
                    id: pages
                    model: home.tabs
                    delegate: Loader {
                        id: page
                        required property var modelData
                        required property int index
                        // A page is made when its tab is first shown and then kept.
                        property bool seen: false
                        objectName: "homePage_" + modelData.id
                        active: seen
                        Component.onCompleted: if (index === home.currentIndex) seen = true
                        Connections {
                            target: home
                            function onCurrentIndexChanged() { if (page.index === home.currentIndex) page.seen = true }
                        }
                        sourceComponent: modelData.id === "browse" ? browsePage
                                       : modelData.id === "myStations" ? myStationsPage : recordingsPage
                    }
                }
            }

            Loader {
                objectName: "searchResults"
                anchors.fill: parent
                active: home.searching
                sourceComponent: StationSearchResults {
                    container: root.container
                    navigator: root.navigator
                    query: home.query
                }
            }

            // Made while My Stations shows it.
            Loader {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                active: home.showAddButton
                sourceComponent: FloatingButton {
                    objectName: "addStationButton"
                    width: 56
                    height: 56
                    text: "+"
                    font.pixelSize: 26
                    Material.background: Neu.colors.tokens.accent
                    Material.foreground: Neu.colors.tokens.onAccent
                    onClicked: {
                        if (home.addTap() === "signIn")
                            signInFirst.make().ask("Sign in", "Sign in to keep your own stations.",
                                                   [{ id: "cancel", label: "Cancel" },
                                                    { id: "login", label: "Login" }])
                        else if (root.navigator)
                            root.navigator.push("StationEditScreen", {})
                    }
                }
            }
        }

        PlayerBar {
            Layout.fillWidth: true
            // The players it opens read the account, the user's stations and the navigator from these.
            container: root.container
            navigator: root.navigator
            stack: root.navigator ? root.navigator.stackView : null
        }
    }

    Component {
        id: browsePage
        BrowseScreen {
            container: root.container
            navigator: root.navigator
            sections: root.container ? root.container.navigation.value.browseSections : []
        }
    }
    Component {
        id: myStationsPage
        MyStationsBody {
            container: root.container
            navigator: root.navigator
        }
    }
    Component {
        id: recordingsPage
        RecordingsBody {
            container: root.container
            navigator: root.navigator
        }
    }

    LazyPopup {
        id: signInFirst
        sourceComponent: ChoiceDialog {
            objectName: "signInFirstDialog"
            parent: root.Overlay.overlay
            onAnswered: choice => {
                if (choice === "login" && root.navigator && root.navigator.appRoot)
                    root.navigator.appRoot.signIn.start()
            }
        }
    }

    AppDrawer {
        id: appDrawer
        container: root.container
        navigator: root.navigator
        current: "radio"
        // Only the home screen on top opens it from the edge.
        interactive: root.StackView.status === StackView.Active
    }
}
