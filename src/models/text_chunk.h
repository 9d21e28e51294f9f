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
    // The ISO 639-1 code of the language the chunk is read in; empty when not known yet (a chunk
    // stored before languages were found, until its document is next opened).
    QString language;

    static TextChunk fromMap(const SqlRow &row);
    SqlRow toMap() const;
};
