// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_chunk.h"

// Converts a chunk to and from its database row; the column names in both directions must stay the
// same. Document id, index and text are required, so a row lacking one throws TypeError, while the
// other columns may be NULL or missing.
TextChunk TextChunk::fromMap(const SqlRow &row)
{
    TextChunk c;
    c.id = row.optionalInteger(QStringLiteral("id"));
    c.documentId = row.requireInteger(QStringLiteral("document_id"));
    c.chunkIndex = row.requireInteger(QStringLiteral("chunk_index"));
    c.text = row.requireText(QStringLiteral("text"));
    c.audioCachePath = row.optionalText(QStringLiteral("audio_cache_path"));
    c.durationMs = row.optionalInteger(QStringLiteral("duration_ms"));
    c.language = row.optionalText(QStringLiteral("language")).value_or(QString());
    return c;
}

SqlRow TextChunk::toMap() const
{
    SqlRow row;
    // A chunk without an id gets no id column at all, rather than a NULL one.
    if (id)
        row.insert(QStringLiteral("id"), *id);
    row.insert(QStringLiteral("document_id"), documentId);
    row.insert(QStringLiteral("chunk_index"), chunkIndex);
    row.insert(QStringLiteral("text"), text);
    row.insert(QStringLiteral("audio_cache_path"), audioCachePath ? SqlValue(*audioCachePath) : SqlValue(nullptr));
    row.insert(QStringLiteral("duration_ms"), durationMs ? SqlValue(*durationMs) : SqlValue(nullptr));
    // Empty is stored as NULL, which fromMap turns back into an empty string.
    row.insert(QStringLiteral("language"), language.isEmpty() ? SqlValue(nullptr) : SqlValue(language));
    return row;
}
