// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// The product, the speech components and the libraries the program is built on.
SubPage {
    id: screen
    objectName: "aboutScreen"
    title: "About"

    Label {
        text: "Quillwave"
        font.pixelSize: 32
        font.bold: true
    }
    Label {
        text: "Offline Read-Aloud Document Library"
        color: Material.hintTextColor
    }
    Label {
        text: "Version " + AboutInfo.appVersion
        color: Material.hintTextColor
    }
    Label {
        Layout.topMargin: 16
        text: "Open Source Licences"
        font.pixelSize: 20
        font.weight: Font.Medium
    }
    Repeater {
        objectName: "speechTiles"
        model: AboutInfo.speechComponents
        delegate: LicenceTile {
            required property var modelData
            objectName: "speechTile"
            Layout.fillWidth: true
            component: modelData
        }
    }
    MenuSeparator {
        objectName: "tileDivider"
        Layout.fillWidth: true
    }
    Repeater {
        objectName: "libraryTiles"
        model: AboutInfo.libraries
        delegate: LicenceTile {
            required property var modelData
            objectName: "libraryTile"
            Layout.fillWidth: true
            component: modelData
        }
    }
    Button {
        objectName: "viewLicencesButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        flat: true
        text: "View All Qt Licences"
        onClicked: screen.navigator.pushPage("LicencesPage")
    }
}
