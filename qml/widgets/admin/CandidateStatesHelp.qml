import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wavorly
import Wavorly.Core

// What each state of a candidate means, and how the resolver and the queue move candidates between them.
PlainDialog {
    id: root

    objectName: "candidateStatesHelp"
    title: "Candidate states"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 32 : 600, 600)
    height: Math.min(Overlay.overlay ? Overlay.overlay.height - 64 : 600, 640)
    standardButtons: Dialog.Close

    readonly property var sections: [
        ["Held for review", "A live stream was found, but the stream's own name does not mention the call sign, so it might be a network feed or a sister station. Nothing is in the catalog yet. This is the default queue view: listen, then add it as-is, set a different stream by hand, or reject."],
        ["Not yet tried", "Seeded from Wikidata and never processed, or reopened because the monthly seed found the website changed. The nightly resolver picks these up first."],
        ["No stream found", "The resolver tried the call-sign probe and the website and found nothing live. The row records why (notes and History), counts the attempt, and sets a next-try date: 30 days after the first miss, then 90, then 180. A discoverer outage instead parks the row for one day with the attempt count unchanged. \"Resolve now\" ignores the wait."],
        ["Added to catalog", "A catalog row was created from this candidate (source \"us-seed\"), either by the resolver when the identity check passed or by an admin from the held queue. From here the health sweep and the station editor own it. This is not the same thing as a user-station promotion in Editorial lists."],
        ["Matched existing", "The stream found was already in the catalog, usually as a radio-browser station. No new row: the candidate links to the existing one, which gives that station an FCC facility ID for free."],
        ["Rejected", "An admin parked it, with optional notes. The resolver skips it. It reopens only if the seed sees a new website or an admin hits \"Resolve now\"."]
    ]

    contentItem: Flickable {
        contentHeight: column.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "A candidate is a Wikidata radio station with an FCC facility ID and, usually, a website. Every one has exactly one of these states; the nightly resolver and this queue move it between them."
            }
            Repeater {
                model: root.sections
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: modelData[0]; font: Neu.theme.text.titleSmall.font }
                    Label { Layout.fillWidth: true; text: modelData[1]; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Neu.theme.colorScheme.outline }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.italic: true
                text: "Not yet tried \u2192 resolver \u2192 Added or Matched (done), Held (waits for you), or No stream found (waits for its date). Anything that is not Added or Matched can be pushed back through the resolver, given a stream by hand, or rejected at any time."
            }
        }
    }
}
