// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillwave

Page {
    id: screen
    objectName: "libraryScreen"

    required property var navigator
    // Times the library was told it is on top again (a page above it closed).
    property int reloadCount: 0

    title: "Library"

    function didPopNext() {
        reloadCount += 1
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                Layout.leftMargin: 16
                Layout.fillWidth: true
                text: screen.title
                font.pixelSize: 20
            }
            ToolButton {
                objectName: "settingsAction"
                text: "Settings"
                onClicked: screen.navigator.openRoute("/settings")
            }
        }
    }

    Label {
        anchors.centerIn: parent
        text: "Library"
    }

    Component.onCompleted: RouteObserver.subscribe(screen, screen)
    Component.onDestruction: RouteObserver.unsubscribe(screen)
}
