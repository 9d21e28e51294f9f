// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// A settings list row: icon, title, optional subtitle and whatever sits at its right.
ItemDelegate {
    id: row
    property string iconName
    property color iconColor: Material.foreground
    property string title
    property string subtitle
    property color titleColor: Material.foreground
    default property alias trailing: trailingArea.data
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    width: ListView.view ? ListView.view.width : (parent ? parent.width : 0)
    Accessible.name: title
    Accessible.description: subtitle
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8

    // Made here and handed over, so that the trailing area's id does not force the deferred
    // content item to be built at once.
    contentItem: content
    RowLayout {
        id: content
        spacing: 20
        AppIcon {
            visible: row.iconName !== ""
            glyph: row.iconName || "info"
            color: row.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: row.objectName + "Title"
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: Typography.itemTitle
                color: row.titleColor
                elide: Text.ElideRight
            }
            Label {
                objectName: row.objectName + "Subtitle"
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                font.pixelSize: Typography.secondary
                color: row.colors.secondaryText
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            id: trailingArea
        }
    }
}
