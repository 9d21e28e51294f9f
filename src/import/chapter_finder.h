// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/chapter.h"
#include "models/document.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>

class DatabaseRepository;
class TextChunker;
class TextExtractorFactory;

// The chapters of a document, for the reader: those stored at its import, or, for a document
// imported before chapters were kept, found once when it is next opened and stored. They are found
// from its kept copy, read again as at its import and placed in its stored chunks (which the
// chunker makes again the same way); when the copy is gone, cannot be read or no longer gives the
// same chunks, from the headings its stored chunks show. UI thread; the reading and the cutting
// run on other threads. The collaborators outlive it.
class ChapterFinder
{
public:
    ~ChapterFinder() { *_alive = false; }
    ChapterFinder(DatabaseRepository &repository, const TextExtractorFactory &extractorFactory,
                  const TextChunker &chunker);

    // Fails only with the storage's failures.
    QCoro::Task<QList<Chapter>> chaptersOf(Document document);

private:
    QCoro::Task<std::optional<QList<Chapter>>> _fromKeptCopy(const Document &document);
    QCoro::Task<QList<Chapter>> _fromChunks(const Document &document);

    DatabaseRepository &_repository;
    // Cleared when the finder goes (with the library it reads): a search under way stops at its
    // next step instead of asking a repository that is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    const TextExtractorFactory &_extractorFactory;
    const TextChunker &_chunker;
};
