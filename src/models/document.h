// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "file_type.h"
#include "local_date_time.h"
#include "sql_row.h"

#include <optional>

// One imported document and its reading position. An immutable value: a change is a new record.
struct Document
{
    std::optional<qint64> id;
    QString title;
    QString originalFileName;
    FileType fileType = FileType::txt;
    QString localFilePath;
    LocalDateTime importedAt;
    LocalDateTime updatedAt;
    std::optional<LocalDateTime> lastOpenedAt;
    qint64 totalChunks = 0;
    qint64 currentChunkIndex = 0;
    double progressPercent = 0.0;
    // The word being spoken: its UTF-16 offset in the current chunk.
    qint64 currentCharOffset = 0;
    // The language most of the text is in (ISO 639-1, empty when none is known); nothing for a
    // document imported before languages were found, until it is next opened.
    std::optional<QString> language;
    // The voice the listener chose for this document's main language; empty when none.
    QString voiceId;

    static Document fromMap(const SqlRow &row);
    SqlRow toMap() const;
    Document copyWith(const QString &newTitle, const LocalDateTime &newUpdatedAt) const;
};
