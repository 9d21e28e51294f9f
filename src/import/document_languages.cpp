// SPDX-License-Identifier: GPL-3.0-or-later
#include "document_languages.h"

#include "import/paragraph_languages.h"
#include "speech/language_identifier.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

QCoro::Task<Document> DocumentLanguages::ensureFound(DatabaseRepository &repository, Document document)
{
    if (document.language || !document.id)
        co_return document;
    const qint64 id = *document.id;
    QList<TextChunk> chunks;
    try {
        chunks = co_await repository.getChunksForDocument(id);
    } catch (const std::exception &e) {
        // Read in the default voice this time; the languages are looked for again next time.
        qCWarning(lcImport) << "the languages of document" << id << "could not be found:" << e.what();
        co_return document;
    }
    const ParagraphLanguages::Result found = co_await QtConcurrent::run([&chunks] {
        QList<QStringView> pieces;
        pieces.reserve(chunks.size());
        for (const TextChunk &chunk : chunks)
            pieces.append(chunk.text);
        // Each chunk keeps its place; a mixed one is read in the language of most of it.
        return ParagraphLanguages::assign(pieces, {}, LanguageIdentifier::shared(), ParagraphLanguages::Cutting::never);
    });
    try {
        co_await repository.setLanguages(id, found.mainLanguage, found.languages);
    } catch (const std::exception &e) {
        qCWarning(lcImport) << "the languages of document" << id << "could not be stored:" << e.what();
        co_return document;
    }
    document.language = found.mainLanguage;
    co_return document;
}
