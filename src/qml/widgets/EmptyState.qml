// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillwave

// A large muted icon, a title and a line of text, centred.
ColumnLayout {
    id: state
    property string iconName
    property string title
    property string text
    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)

    spacing: 12

    AppIcon {
        Layout.alignment: Qt.AlignHCenter
        glyph: state.iconName
        size: 64
        color: state.colors.secondaryText
    }
    Label {
        objectName: "emptyStateTitle"
        Layout.alignment: Qt.AlignHCenter
        text: state.title
        font.pixelSize: Typography.headline
    }
    Label {
        objectName: "emptyStateText"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: state.parent ? state.parent.width - 48 : 400
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: state.text
        color: state.colors.secondaryText
    }
}
