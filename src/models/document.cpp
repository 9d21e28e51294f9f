// SPDX-License-Identifier: GPL-3.0-or-later
#include "document.h"

// Turns a document record into a database row and back, and makes a renamed copy. Dates travel as
// ISO text and the file type as its stored name, so reading can throw on malformed text as well as
// on a missing required column. Position and progress default to zero. Unset optional values are
// written as explicit nulls, except the id, which is left out.
Document Document::fromMap(const SqlRow &row)
{
    Document d;
    d.id = row.optionalInteger(QStringLiteral("id"));
    d.title = row.requireText(QStringLiteral("title"));
    d.originalFileName = row.requireText(QStringLiteral("original_file_name"));
    d.localFilePath = row.requireText(QStringLiteral("local_file_path"));
    // An unknown name throws ArgumentError, so the member default never stands in for it.
    d.fileType = FileTypes::fromMap(row.requireText(QStringLiteral("file_type")));
    d.importedAt = LocalDateTime::fromIsoText(row.requireText(QStringLiteral("imported_at")));
    d.updatedAt = LocalDateTime::fromIsoText(row.requireText(QStringLiteral("updated_at")));
    // A null and a missing column both leave the time unset; a text that is present must parse.
    if (const auto opened = row.optionalText(QStringLiteral("last_opened_at")))
        d.lastOpenedAt = LocalDateTime::fromIsoText(*opened);
    d.totalChunks = row.optionalInteger(QStringLiteral("total_chunks")).value_or(0);
    d.currentChunkIndex = row.optionalInteger(QStringLiteral("current_chunk_index")).value_or(0);
    d.progressPercent = row.optionalNumber(QStringLiteral("progress_percent")).value_or(0.0);
    d.currentCharOffset = row.optionalInteger(QStringLiteral("current_char_offset")).value_or(0);
    // Kept optional because unset and empty differ: not determined yet against none known. A
    // value_or here would merge the two.
    d.language = row.optionalText(QStringLiteral("language"));
    // Unlike the language, null and empty mean the same here, and toMap writes an empty voice as
    // null.
    d.voiceId = row.optionalText(QStringLiteral("voice_id")).value_or(QString());
    return d;
}

SqlRow Document::toMap() const
{
    SqlRow row;
    if (id)
        row.insert(QStringLiteral("id"), *id);
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("original_file_name"), originalFileName);
    row.insert(QStringLiteral("local_file_path"), localFilePath);
    row.insert(QStringLiteral("file_type"), FileTypes::name(fileType));
    row.insert(QStringLiteral("imported_at"), importedAt.toIsoText());
    row.insert(QStringLiteral("updated_at"), updatedAt.toIsoText());
    // SqlValue is spelled out so that both branches of the conditional have one type.
    row.insert(QStringLiteral("last_opened_at"),
               lastOpenedAt ? SqlValue(lastOpenedAt->toIsoText()) : SqlValue(nullptr));
    row.insert(QStringLiteral("total_chunks"), totalChunks);
    row.insert(QStringLiteral("current_chunk_index"), currentChunkIndex);
    row.insert(QStringLiteral("progress_percent"), progressPercent);
    row.insert(QStringLiteral("current_char_offset"), currentCharOffset);
    row.insert(QStringLiteral("language"), language ? SqlValue(*language) : SqlValue(nullptr));
    row.insert(QStringLiteral("voice_id"), voiceId.isEmpty() ? SqlValue(nullptr) : SqlValue(voiceId));
    return row;
}

Document Document::copyWith(const QString &newTitle, const LocalDateTime &newUpdatedAt) const
{
    // The id and the reading position carry over, so the copy still stands for the same stored
    // document.
    Document copy = *this;
    copy.title = newTitle;
    copy.updatedAt = newUpdatedAt;
    return copy;
}
