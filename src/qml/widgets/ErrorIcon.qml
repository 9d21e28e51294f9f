// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// A filled circle with an exclamation mark.
Canvas {
    id: icon
    property color color: "red"
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = Math.min(width, height) / 2
        ctx.fillStyle = icon.color
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, r * 0.92, 0, 2 * Math.PI)
        ctx.fill()
        ctx.fillStyle = "white"
        ctx.fillRect(width / 2 - r * 0.09, height / 2 - r * 0.5, r * 0.18, r * 0.6)
        ctx.fillRect(width / 2 - r * 0.09, height / 2 + r * 0.25, r * 0.18, r * 0.18)
    }
}
