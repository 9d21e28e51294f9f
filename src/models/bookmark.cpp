// SPDX-License-Identifier: GPL-3.0-or-later
#include "bookmark.h"

// Maps a bookmark to and from its database row, under the same column names both ways. The id and
// the note may be missing or null; the other columns must be present with the right kind, and the
// creation time must parse, or reading throws.
Bookmark Bookmark::fromMap(const SqlRow &row)
{
    Bookmark b;
    b.id = row.optionalInteger(QStringLiteral("id"));
    b.documentId = row.requireInteger(QStringLiteral("document_id"));
    b.chunkIndex = row.requireInteger(QStringLiteral("chunk_index"));
    b.charOffset = row.requireInteger(QStringLiteral("char_offset"));
    b.note = row.optionalText(QStringLiteral("note")).value_or(QString());
    b.createdAt = LocalDateTime::fromIsoText(row.requireText(QStringLiteral("created_at")));
    return b;
}

SqlRow Bookmark::toMap() const
{
    SqlRow row;
    // An unset id leaves the column out altogether instead of writing a null.
    if (id)
        row.insert(QStringLiteral("id"), *id);
    row.insert(QStringLiteral("document_id"), documentId);
    row.insert(QStringLiteral("chunk_index"), chunkIndex);
    row.insert(QStringLiteral("char_offset"), charOffset);
    row.insert(QStringLiteral("note"), note);
    row.insert(QStringLiteral("created_at"), createdAt.toIsoText());
    return row;
}
