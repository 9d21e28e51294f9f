// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: screen
    objectName: "settingsScreen"

    required property var navigator

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "Back"
                onClicked: screen.navigator.goBack()
            }
            Label {
                Layout.fillWidth: true
                text: "Settings"
                font.pixelSize: 20
            }
        }
    }
}
