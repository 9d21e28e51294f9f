// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/coro_helpers.h"

#include <QObject>
#include <QQuickWindow>

// Processes events until the window has drawn a frame after this call.
inline bool waitForFrame(QObject *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return false;
    bool swapped = false;
    const auto connection = QObject::connect(quickWindow, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    quickWindow->update();
    const bool drawn = waitUntil([&] { return swapped; }, 30000);
    QObject::disconnect(connection);
    return drawn;
}
