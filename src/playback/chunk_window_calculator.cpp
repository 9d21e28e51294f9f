// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunk_window_calculator.h"

#include <algorithm>

// Gives ascending indexes, none for an empty document; a current index outside a long document
// still yields its first or last 20.
QList<qint64> ChunkWindowCalculator::getWindow(qint64 currentIndex, qint64 totalChunks)
{
    QList<qint64> window;
    if (totalChunks <= 0)
        return window;
    qint64 start = 0;
    qint64 end = totalChunks - 1;
    if (totalChunks > WindowSize) {
        start = std::max<qint64>(0, currentIndex - 10);
        end = start + WindowSize - 1;
        // Pulling back both ends keeps the window full: at 95 of 100, 85 to 104 becomes 80 to 99.
        if (end > totalChunks - 1) {
            end = totalChunks - 1;
            start = totalChunks - WindowSize;
        }
    }
    window.reserve(end - start + 1);
    for (qint64 i = start; i <= end; ++i)
        window.append(i);
    return window;
}
