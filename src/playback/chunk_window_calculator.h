// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

// Which chunks the reader keeps in memory: 20 around the current one (10 before, 9 after),
// shifted to stay inside the document.
class ChunkWindowCalculator
{
public:
    static constexpr qint64 WindowSize = 20;
    static QList<qint64> getWindow(qint64 currentIndex, qint64 totalChunks);
};
