// SPDX-License-Identifier: GPL-3.0-or-later
#include "chapter.h"

// Maps a chapter to and from its database row, using the same column names in both directions.
// Only the id may be missing or null; another column that is absent or of the wrong kind makes
// reading throw TypeError, so no half-filled chapter is returned.
Chapter Chapter::fromMap(const SqlRow &row)
{
    Chapter c;
    c.id = row.optionalInteger(QStringLiteral("id"));
    c.documentId = row.requireInteger(QStringLiteral("document_id"));
    c.ordinal = row.requireInteger(QStringLiteral("ordinal"));
    c.level = row.requireInteger(QStringLiteral("level"));
    c.title = row.requireText(QStringLiteral("title"));
    c.chunkIndex = row.requireInteger(QStringLiteral("chunk_index"));
    c.charOffset = row.requireInteger(QStringLiteral("char_offset"));
    return c;
}

SqlRow Chapter::toMap() const
{
    SqlRow row;
    // Without an id the row has no such column, which fromMap reads back as unset.
    if (id)
        row.insert(QStringLiteral("id"), *id);
    row.insert(QStringLiteral("document_id"), documentId);
    row.insert(QStringLiteral("ordinal"), ordinal);
    row.insert(QStringLiteral("level"), level);
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("chunk_index"), chunkIndex);
    row.insert(QStringLiteral("char_offset"), charOffset);
    return row;
}
