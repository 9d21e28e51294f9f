// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// One component: name and version, what it does, its licence and a link to its source.
Pane {
    id: tile
    required property var component
    // The source page could not be opened (no browser): the page tells the user.
    signal linkFailed(string address)
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    padding: 16
    background: Rectangle {
        radius: 12
        color: tile.colors.surface
        border.width: 1
        border.color: tile.colors.outline
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "tileName"
                Layout.fillWidth: true
                text: tile.component.name
                font.pixelSize: Typography.itemTitle
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "tileVersion"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: tile.component.version
                font.pixelSize: Typography.caption
                color: tile.colors.secondaryText
            }
        }
        Label {
            Layout.fillWidth: true
            text: tile.component.description
            wrapMode: Text.Wrap
            font.pixelSize: Typography.body
        }
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: tile.colors.link
                implicitWidth: licence.implicitWidth + 12
                implicitHeight: licence.implicitHeight + 6
                Label {
                    id: licence
                    anchors.centerIn: parent
                    text: tile.component.licence
                    font.pixelSize: Typography.caption
                    color: tile.colors.link
                }
            }
            Item { Layout.fillWidth: true }
            Label {
                id: sourceLink
                objectName: "tileSource"
                text: "Source"
                font.underline: true
                color: tile.colors.link
                function open() {
                    if (!UrlOpener.open(tile.component.sourceUrl))
                        tile.linkFailed(tile.component.sourceUrl)
                }
                // A link for the keyboard and a screen reader too.
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: "Source of " + tile.component.name
                Accessible.onPressAction: sourceLink.open()
                Keys.onReturnPressed: sourceLink.open()
                Keys.onEnterPressed: sourceLink.open()
                Keys.onSpacePressed: sourceLink.open()
                MouseArea {
                    objectName: "tileSourceLink"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sourceLink.open()
                }
            }
        }
    }
}
