// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

// A tool button showing one of the program's icons, with a tooltip on hover and on keyboard
// focus. It has no text of its own, so the tip is also its name for a screen reader: the tip says
// what the button does ("Delete Walden", "Next paragraph").
ToolButton {
    id: button
    property string iconName
    property string tip

    icon.source: "qrc:/qt/qml/Quillwave/qml/icons/" + iconName + ".svg"
    ToolTip.visible: tip !== "" && (hovered || (visualFocus && KeyboardUse.active))
    ToolTip.text: tip
    ToolTip.delay: 600
    Accessible.name: tip
    // Qt 6.4 leaves a button's press action undone when asked over the accessibility bus.
    Accessible.onPressAction: button.clicked()
}
