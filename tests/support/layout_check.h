// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QQuickWindow;

// What a person would see as broken in a window's present layout: a text cut off (wider than its
// box without eliding or wrapping, taller than its box, or running past the window or a clipping
// box), a button narrower than its label, and texts or controls drawn over one another in the
// same row. One line per fault, naming the item by its object name or text.
namespace LayoutCheck {

QStringList problems(QQuickWindow *window);

// Whether the window has come to rest: no page sliding in or out, no popup opening or closing.
// Only a layout at rest can be judged.
bool atRest(QQuickWindow *window);

} // namespace LayoutCheck
