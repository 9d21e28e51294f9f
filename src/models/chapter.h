// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sql_row.h"

#include <optional>

// One entry of a document's table of contents, from the document's own structure: its title, its
// nesting level (1 for the top), its place in the list (ordinal, from 0) and the position it starts
// at (a chunk index and a UTF-16 character offset in that chunk). An immutable value.
struct Chapter
{
    std::optional<qint64> id;
    qint64 documentId = 0;
    qint64 ordinal = 0;
    qint64 level = 1;
    QString title;
    qint64 chunkIndex = 0;
    qint64 charOffset = 0;

    static Chapter fromMap(const SqlRow &row);
    SqlRow toMap() const;
    bool operator==(const Chapter &) const = default;
};
