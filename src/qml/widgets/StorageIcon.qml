// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick

// A database drum: three stacked discs.
Canvas {
    id: icon
    property color color: "red"
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width, h = height
        const rx = w * 0.38, ry = h * 0.12, cx = w / 2
        ctx.fillStyle = icon.color
        ctx.strokeStyle = icon.color
        ctx.lineWidth = Math.max(2, w * 0.06)
        // body
        ctx.beginPath()
        ctx.ellipse(cx - rx, h * 0.12, rx * 2, ry * 2)
        ctx.fill()
        for (let i = 0; i < 3; ++i) {
            const top = h * (0.24 + i * 0.22)
            ctx.beginPath()
            ctx.moveTo(cx - rx, top)
            ctx.lineTo(cx - rx, top + h * 0.14)
            ctx.bezierCurveTo(cx - rx, top + h * 0.14 + ry * 1.3, cx + rx, top + h * 0.14 + ry * 1.3, cx + rx, top + h * 0.14)
            ctx.lineTo(cx + rx, top)
            ctx.bezierCurveTo(cx + rx, top + ry * 1.3, cx - rx, top + ry * 1.3, cx - rx, top)
            ctx.fill()
        }
    }
}
