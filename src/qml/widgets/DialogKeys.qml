// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import Quillwave

// Enter and Escape for a dialog, placed inside it: Enter presses the focused button, or gives the
// dialog's main answer when no button has the focus; Escape gives its cancelling answer. They
// answer only while their dialog is the one on top, whatever inside it has the focus (a text
// field keeps Enter for itself otherwise, and a dialog that must not close by a click outside
// would not hear Escape at all).
Item {
    id: keys

    // The Dialog the keys answer for.
    required property var dialog

    // Out of the dialog's content: a dialog sizes itself to its content only when that is one
    // item, and with this one beside its text it gave the text no height, cutting it.
    // The style also draws a dialog's title at a fixed size; it grows with the desktop's text here.
    Component.onCompleted: {
        if (!dialog)
            return
        if (dialog.contentItem)
            parent = dialog.contentItem.parent
        const title = dialog.header as Label
        if (title)
            title.font.pixelSize = Qt.binding(() => Typography.itemTitle)
    }
    // Enter with no button focused, and Escape.
    signal accepted()
    signal rejected()

    function _inDialog(item) {
        for (let p = item; p; p = p.parent) {
            if (p === keys.dialog.contentItem || p === keys.dialog.footer || p === keys.dialog.header)
                return true
        }
        return false
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: keys.dialog.opened
        onActivated: {
            const focused = keys.Window.activeFocusItem
            if (focused instanceof AbstractButton && focused.enabled && keys._inDialog(focused))
                focused.clicked()
            else
                keys.accepted()
        }
    }
    Shortcut {
        sequence: "Escape"
        enabled: keys.dialog.opened
        onActivated: keys.rejected()
    }
}
