// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"
#include "models/local_date_time.h"

#include <QString>
#include <QStringList>
#include <optional>

class DatabaseRepository;

// What a test's document looks like; every field has a plain default.
struct SeedDocument
{
    QString title = QStringLiteral("Book");
    FileType fileType = FileType::txt;
    QString localFilePath = QStringLiteral("/nowhere/book.txt");
    std::optional<LocalDateTime> importedAt; // now when absent
    std::optional<LocalDateTime> lastOpenedAt;
    int chunks = 0; // stored as "Chunk 0.", "Chunk 1.", ... (with the prefix below)
    QString textPrefix = QStringLiteral("Chunk");
    QStringList texts; // the chunks' own texts, when given (then `chunks` is not read)
    qint64 currentChunkIndex = 0;
    double progressPercent = 0.0;
};

// Stores the document (and its chunks) in the real database and answers its id.
qint64 seedDocument(DatabaseRepository &repository, const SeedDocument &seed = {});
