// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The licences of everything the program ships with.
SubPage {
    id: screen
    objectName: "licencesPage"
    title: "Licences"

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Quillwave " + AboutInfo.appVersion + " is free software under the GNU General Public License v3.0 or later. "
              + "It ships with the following components, each under its own licence."
    }
    Repeater {
        model: AboutInfo.speechComponents.concat(AboutInfo.libraries)
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            objectName: "licenceEntry"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 2
            Label {
                text: entry.modelData.name + "  " + entry.modelData.version
                font.bold: true
            }
            Label {
                text: entry.modelData.licence
                color: Material.hintTextColor
            }
            Label {
                text: entry.modelData.sourceUrl
                color: Material.accent
                font.underline: true
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UrlOpener.open(entry.modelData.sourceUrl)
                }
            }
        }
    }
}
