// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tool button showing one of the program's icons, with a tooltip on hover.
ToolButton {
    id: button
    property string iconName
    property string tip

    icon.source: "qrc:/qt/qml/Quillwave/qml/icons/" + iconName + ".svg"
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 600
}
