// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Material

// One of the program's monochrome icons, tinted.
IconImage {
    required property string glyph
    property int size: 24

    source: "qrc:/qt/qml/Quillwave/qml/icons/" + glyph + ".svg"
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    color: Material.foreground
}
