// SPDX-License-Identifier: GPL-3.0-or-later
#include "seed_document.h"

#include "storage/database_repository.h"
#include "support/coro_helpers.h"

// Writes one document row from the seed and then its chunks, waiting for each insert, so that the
// data is in place when the id is returned. Position and progress are stored as given and are not
// checked against the number of chunks.
qint64 seedDocument(DatabaseRepository &repository, const SeedDocument &seed)
{
    const LocalDateTime imported = seed.importedAt.value_or(LocalDateTime::now());
    // Given texts decide the count: three texts with `chunks` at 10 make three chunks.
    const int count = seed.texts.isEmpty() ? seed.chunks : int(seed.texts.size());
    // The document goes in first because each chunk carries the id that this insert returns.
    const qint64 id
        = await(repository.insertDocument(Document { .title = seed.title,
                                                     .originalFileName = seed.title + QStringLiteral(".txt"),
                                                     .fileType = seed.fileType,
                                                     .localFilePath = seed.localFilePath,
                                                     .importedAt = imported,
                                                     .updatedAt = imported,
                                                     .lastOpenedAt = seed.lastOpenedAt,
                                                     .totalChunks = count,
                                                     .currentChunkIndex = seed.currentChunkIndex,
                                                     .progressPercent = seed.progressPercent }));
    QList<TextChunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks << TextChunk { .documentId = id,
                              .chunkIndex = i,
                              .text = seed.texts.isEmpty() ? QStringLiteral("%1 %2.").arg(seed.textPrefix).arg(i)
                                                           : seed.texts[i] };
    // With the defaults there are no chunks, and the document is stored alone with a total of 0.
    if (!chunks.isEmpty())
        await(repository.insertChunks(chunks));
    return id;
}
