// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Material

// The file type's icon in its colour on a tint of the same colour, in a circle.
Rectangle {
    id: badge
    required property string fileType

    readonly property color tone: {
        switch (fileType) {
        case "pdf": return Material.color(Material.Red)
        case "docx": return Material.color(Material.Indigo)
        case "epub": return Material.color(Material.Teal)
        default: return Material.color(Material.Blue)
        }
    }

    width: 44
    height: 44
    radius: width / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.15)

    AppIcon {
        anchors.centerIn: parent
        glyph: {
            switch (badge.fileType) {
            case "pdf": return "pdf"
            case "docx": return "article"
            case "epub": return "book"
            default: return "description"
            }
        }
        color: badge.tone
    }
}
