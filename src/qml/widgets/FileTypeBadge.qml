// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.Material
import Quillwave

// The file type's icon in its colour on a tint of the same colour, in a circle.
Rectangle {
    id: badge
    required property string fileType

    readonly property var colors: ThemePalette.forTheme(Material.theme === Material.Dark)
    // Darker tones in the light look, lighter ones in the dark look, each checked against its tint.
    readonly property color tone: {
        switch (fileType) {
        case "pdf": return colors.pdfTone
        case "docx": return colors.docxTone
        case "epub": return colors.epubTone
        default: return colors.txtTone
        }
    }

    width: 44
    height: 44
    radius: width / 2
    color: Qt.rgba(tone.r, tone.g, tone.b, colors.badgeTint)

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
