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
        font.pixelSize: Typography.display
        font.bold: true
    }
    Label {
        text: "Offline Read-Aloud Document Library"
        color: screen.colors.secondaryText
    }
    Label {
        text: "Version " + AboutInfo.appVersion
        color: screen.colors.secondaryText
    }
    Label {
        objectName: "voicesSummary"
        Layout.fillWidth: true
        Layout.topMargin: 8
        wrapMode: Text.Wrap
        text: "Quillwave reads aloud with its four built-in English voices (Flite), always available, and with "
              + "any Piper voice you add in the settings. Every voice runs on this computer; nothing is sent over the network."
    }
    Label {
        Layout.topMargin: 16
        text: "Open Source Licences"
        font.pixelSize: Typography.title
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
            onLinkFailed: address => screen.showMessage("No web browser could be opened. The page is at " + address)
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
            onLinkFailed: address => screen.showMessage("No web browser could be opened. The page is at " + address)
        }
    }
    Button {
        objectName: "viewLicencesButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        flat: true
        text: "View All Licences"
        onClicked: screen.navigator.pushPage("LicencesPage")
    }
}
