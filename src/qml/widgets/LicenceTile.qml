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

    padding: 16
    background: Rectangle {
        radius: 12
        color: tile.Material.theme === Material.Dark ? "#2b2930" : "#f7f2fa"
        border.width: 1
        border.color: tile.Material.theme === Material.Dark ? "#49454f" : "#e7e0ec"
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
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "tileVersion"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: tile.component.version
                font.pixelSize: 12
                color: Material.hintTextColor
            }
        }
        Label {
            Layout.fillWidth: true
            text: tile.component.description
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                radius: 4
                color: Qt.rgba(tile.Material.accent.r, tile.Material.accent.g, tile.Material.accent.b, 0.15)
                implicitWidth: licence.implicitWidth + 12
                implicitHeight: licence.implicitHeight + 6
                Label {
                    id: licence
                    anchors.centerIn: parent
                    text: tile.component.licence
                    font.pixelSize: 12
                    color: tile.Material.accent
                }
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "tileSource"
                text: "Source"
                font.underline: true
                color: tile.Material.accent
                MouseArea {
                    objectName: "tileSourceLink"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: UrlOpener.open(tile.component.sourceUrl)
                }
            }
        }
    }
}
