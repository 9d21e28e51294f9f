// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// A page pushed over the settings: back button, title, and a scrolling column of content.
Page {
    id: page
    required property var navigator
    default property alias content: column.data
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)
    readonly property bool onTop: StackView.status === StackView.Active || StackView.view === null

    header: ToolBar {
        // The focus ring on the bar's buttons, which sit on the bar's colour.
        readonly property color focusRingColor: page.colors.onAppBar
        Material.foreground: page.colors.onAppBar
        Material.background: page.colors.appBar
        RowLayout {
            anchors.fill: parent
            IconToolButton {
                objectName: "backButton"
                iconName: "back"
                tip: "Back"
                onClicked: page.navigator.goBack()
            }
            Label {
                Layout.fillWidth: true
                text: page.title
                Accessible.role: Accessible.Heading
                font.pixelSize: Typography.title
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: Math.min(flick.width - 48, 760)
            spacing: 8
        }
    }

    // A short notice at the bottom of the page (a link that could not be opened).
    function showMessage(text) {
        messageBar.show(text, "Dismiss")
    }
    MessageBar {
        id: messageBar
        appDark: page.Material.theme === Material.Dark
    }

    Shortcut {
        sequence: "Escape"
        enabled: page.onTop
        onActivated: page.navigator.goBack()
    }
}
