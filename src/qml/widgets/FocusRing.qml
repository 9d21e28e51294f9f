// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillwave

// The keyboard focus, drawn once for the whole window around whichever control holds it, above
// pages, dialogs and menus alike: the toolkit's own sign of focus is a faint shade that vanishes on
// filled buttons. Shown while the keyboard is in use. Its colour is the palette's focus colour, or
// that of the nearest surrounding item that names one (focusRingColor: the app bar, the message
// bar), so that it reaches 3:1 against what lies around the control.
Rectangle {
    id: ring
    objectName: "focusRing"

    required property color defaultColor
    readonly property Item focusItem: Window.activeFocusItem
    // The item the ring goes around: a list shows its current row.
    readonly property Item target: {
        const item = ring.focusItem
        if (!KeyboardUse.active || !item || !item.visible)
            return null
        if (item instanceof ListView)
            return item.currentItem
        // A list's rows are passed by Tab but hold the focus while the arrows move it.
        return item.activeFocusOnTab || item["focusRingWanted"] === true ? item : null
    }
    readonly property int gap: 2

    parent: Overlay.overlay
    z: 1000000
    enabled: false
    visible: target !== null && width > 0
    color: "transparent"
    radius: 6
    border.width: 2
    border.color: colorFor(target)

    function colorFor(item) {
        for (let p = item; p; p = p.parent) {
            const own = p["focusRingColor"]
            if (own !== undefined)
                return own
        }
        return ring.defaultColor
    }

    function place() {
        if (!ring.target || !ring.parent) {
            ring.width = 0
            return
        }
        const box = ring.target.mapToItem(ring.parent, 0, 0, ring.target.width, ring.target.height)
        ring.x = box.x - ring.gap - ring.border.width
        ring.y = box.y - ring.gap - ring.border.width
        ring.width = box.width + 2 * (ring.gap + ring.border.width)
        ring.height = box.height + 2 * (ring.gap + ring.border.width)
    }
    onTargetChanged: place()

    // A control moves without telling (a list scrolls, a page slides in): placed again after every
    // frame's animations while the ring is shown; placing it where it already is asks for no frame.
    Connections {
        target: ring.target ? ring.Window.window : null
        function onAfterAnimating() {
            ring.place()
        }
    }
}
