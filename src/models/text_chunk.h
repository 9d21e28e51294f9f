// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sql_row.h"

#include <optional>

// One paragraph-sized piece of a document's text, as read aloud. An immutable value.
struct TextChunk
{
    std::optional<qint64> id;
    qint64 documentId = 0;
    qint64 chunkIndex = 0;
    QString text;
    std::optional<QString> audioCachePath;
    std::optional<qint64> durationMs;

    static TextChunk fromMap(const SqlRow &row);
    SqlRow toMap() const;
};
