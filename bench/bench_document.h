// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"
#include "models/local_date_time.h"
#include "models/text_chunk.h"
#include "storage/database_repository.h"

#include <QCoro/QCoroTask>
#include <QStringList>

// A document row for a benchmark, holding `chunks` chunks (stored separately, or not at all).
inline Document benchDocument(qint64 chunks)
{
    const LocalDateTime now = LocalDateTime::now();
    return Document { .title = "Bench",
                      .originalFileName = "Bench.txt",
                      .localFilePath = "/bench",
                      .importedAt = now,
                      .updatedAt = now,
                      .totalChunks = chunks };
}

// Stores a document whose chunks have the given texts and answers its id.
inline QCoro::Task<qint64> storeBenchDocument(DatabaseRepository &repository, QStringList texts)
{
    const qint64 id = co_await repository.insertDocument(benchDocument(texts.size()));
    QList<TextChunk> chunks;
    for (int i = 0; i < texts.size(); ++i)
        chunks << TextChunk { .documentId = id, .chunkIndex = i, .text = texts[i] };
    co_await repository.insertChunks(chunks);
    co_return id;
}
