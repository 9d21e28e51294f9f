// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The licence texts of the program and of everything it is built with, as this system keeps
// them (the distribution's copyright files and its common licences). Each text is read when its
// entry is opened: some run to thousands of lines.
SubPage {
    id: screen
    objectName: "licencesPage"
    title: "Licences"

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Quillwave " + AboutInfo.appVersion + " is free software under the GNU General Public License v3.0 or later. "
              + "It is built with the following components, each under its own licence. Open an entry to read its licence text."
    }
    Repeater {
        objectName: "licenceEntries"
        model: [{ name: "Quillwave", version: AboutInfo.appVersion, licence: "GNU General Public License v3.0 or later" },
                ...AboutInfo.speechComponents, ...AboutInfo.libraries]
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            property bool expanded: false
            objectName: "licenceEntry"
            Layout.fillWidth: true
            spacing: 0
            ItemDelegate {
                objectName: "licenceEntryHeader"
                Layout.fillWidth: true
                onClicked: entry.expanded = !entry.expanded
                // Opens and closes its licence text: a screen reader hears it as checked when open.
                Accessible.name: entry.modelData.name + " " + entry.modelData.version
                Accessible.description: entry.modelData.licence + (entry.expanded ? ", licence text shown" : ", licence text hidden")
                Accessible.checkable: true
                Accessible.checked: entry.expanded
                contentItem: RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: entry.modelData.name + "  " + entry.modelData.version
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: entry.modelData.licence
                            color: screen.colors.secondaryText
                            elide: Text.ElideRight
                        }
                    }
                    AppIcon {
                        glyph: "chevron_right"
                        rotation: entry.expanded ? 90 : 0
                    }
                }
            }
            Pane {
                Layout.fillWidth: true
                visible: entry.expanded
                padding: 12
                background: Rectangle {
                    radius: 8
                    color: screen.colors.surface
                    border.width: 1
                    border.color: screen.colors.outline
                }
                Label {
                    objectName: "licenceText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Typography.caption
                    // Read only once opened.
                    text: entry.expanded ? AboutInfo.licenceTextOf(entry.modelData.name) : ""
                }
            }
        }
    }
}
