// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// Every key the program answers to, by screen; opened with F1 from anywhere.
SubPage {
    id: screen
    objectName: "shortcutsPage"
    title: "Keyboard Shortcuts"

    readonly property var groups: [
        ["Everywhere", [
            ["F1", "Show this list"],
            ["Tab, Shift+Tab", "Move to the next or previous control"],
            ["Space", "Press the focused button, open the focused list"],
            ["Enter", "Give a dialog's answer, or press the focused button in it"],
            ["Escape", "Close a dialog, a list or a menu; go back to the previous screen"]
        ]],
        ["Library", [
            ["Ctrl+F", "Search the documents"],
            ["Ctrl+O", "Import a document"],
            ["Down, Enter (in the search field)", "Go to the documents found"],
            ["Up, Down", "Move between the documents"],
            ["Enter", "Open the focused document"],
            ["Delete", "Delete the focused document"],
            ["Menu, Shift+F10", "More for the focused document: continue, rename, delete"]
        ]],
        ["Reader", [
            ["Space", "Play or pause (when no button, list or text field has the focus)"],
            ["Right", "Next paragraph"],
            ["Left", "Previous paragraph"],
            ["Ctrl+Right, Page Down", "Next chapter"],
            ["Ctrl+Left, Page Up", "Start of the chapter; pressed again at its start, the chapter before"],
            ["Ctrl+T", "Show or hide the contents and the bookmarks"],
            ["Ctrl+B", "Add a bookmark at the word being read"],
            ["Enter (on the text), a click on a word", "Read from that paragraph"],
            ["Escape", "Back to the library; reading goes on"]
        ]]
    ]

    Label {
        objectName: "shortcutsIntro"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "A key goes to the focused control first; the screen's own keys work where the control has no use for them."
    }
    Repeater {
        model: screen.groups
        delegate: ColumnLayout {
            id: group
            required property var modelData
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 4
            Label {
                text: group.modelData[0]
                font.pixelSize: Typography.title
                font.weight: Font.Medium
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: group.modelData[1]
                delegate: RowLayout {
                    id: shortcut
                    required property var modelData
                    objectName: "shortcutRow"
                    Layout.fillWidth: true
                    spacing: 16
                    Label {
                        Layout.preferredWidth: Math.min(260, screen.width * 0.35)
                        text: shortcut.modelData[0]
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Accessible.name: text + ": " + shortcut.modelData[1]
                    }
                    Label {
                        Layout.fillWidth: true
                        text: shortcut.modelData[1]
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
