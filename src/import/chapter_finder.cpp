// SPDX-License-Identifier: GPL-3.0-or-later
#include "chapter_finder.h"

#include "import/chapter_list.h"
#include "import/heading_finder.h"
#include "import/mark_anchors.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "import/text_sanitizer.h"
#include "models/app_exception.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

// Answers from the repository when a document's chapters were already looked for, and otherwise
// finds them, stores them and reads them back. The search tries the kept copy first and falls back
// to the stored chunks when that gives no answer. Text work runs on pool threads, and after a wait
// the shared flag is checked before the members are used again.
ChapterFinder::ChapterFinder(DatabaseRepository &repository, const TextExtractorFactory &extractorFactory,
                             const TextChunker &chunker)
    : _repository(repository)
    , _extractorFactory(extractorFactory)
    , _chunker(chunker)
{
}

QCoro::Task<QList<Chapter>> ChapterFinder::chaptersOf(Document document)
{
    const qint64 id = document.id.value_or(-1);
    // A copy held by the coroutine itself, so the flag can still be read once the finder and its
    // members are gone.
    const std::shared_ptr<bool> alive = _alive;
    const bool lookedFor = co_await _repository.chaptersLookedFor(id);
    if (!*alive)
        co_return {};
    if (lookedFor)
        co_return co_await _repository.chaptersOf(id);
    // Both searches take the document by reference across their waits; it stays valid because this
    // coroutine owns its copy and waits for them.
    std::optional<QList<Chapter>> chapters = co_await _fromKeptCopy(document);
    if (!*alive)
        co_return {};
    // Only nullopt leads here. An empty list is an answer, a book without headings, and is stored
    // as it is.
    if (!chapters)
        chapters = co_await _fromChunks(document);
    if (!*alive)
        co_return {};
    co_await _repository.replaceChapters(id, *chapters);
    if (!*alive)
        co_return {};
    qCInfo(lcImport) << "found" << chapters->size() << "chapters of a document kept before chapters were";
    // As stored, with their ids: the same answer as at every later opening.
    co_return co_await _repository.chaptersOf(id);
}

QCoro::Task<std::optional<QList<Chapter>>> ChapterFinder::_fromKeptCopy(const Document &document)
{
    const QFileInfo copy(document.localFilePath);
    if (!copy.isFile())
        co_return std::nullopt;
    const std::shared_ptr<bool> alive = _alive;
    ExtractedDocument extracted;
    try {
        extracted = co_await _extractorFactory.extractDocumentInBackground(document.localFilePath, document.fileType,
                                                                           copy.size());
    } catch (const std::exception &e) {
        qCWarning(lcImport) << "the kept copy gives no chapters:" << textOf(e);
        co_return std::nullopt;
    }
    if (!*alive)
        co_return std::nullopt;
    // A reference to the chunker itself, so the task on the other thread does not capture the
    // finder, which may go before it ends.
    const TextChunker &chunker = _chunker;
    const qint64 expectedChunks = document.totalChunks;
    co_return co_await QtConcurrent::run(
        [&chunker, expectedChunks, raw = std::move(extracted.text),
         marks = std::move(extracted.marks)]() mutable -> std::optional<QList<Chapter>> {
            // Headings are looked for before the sanitizer runs, while the marks still refer to
            // the raw text.
            marks = ChapterList::withHeadings(raw, std::move(marks));
            // Sanitizing can shift positions, so the marks travel inside the text and are taken
            // back out before it is cut.
            QString text = TextSanitizer::sanitize(MarkAnchors::embed(std::move(raw), marks));
            MarkAnchors::take(text, marks);
            // Placed in the chunks as they were cut then: without the cuts at headings.
            const QList<QStringView> pieces = chunker.pieces(text);
            // Chapters are stored by chunk index, so with 120 chunks stored and 118 cut now the
            // indexes could point at the wrong text.
            if (pieces.size() != expectedChunks)
                return std::nullopt;
            return ChapterList::chaptersOf(text, pieces, marks);
        });
}

QCoro::Task<QList<Chapter>> ChapterFinder::_fromChunks(const Document &document)
{
    const QList<TextChunk> chunks = co_await _repository.getChunksForDocument(document.id.value_or(-1));
    co_return co_await QtConcurrent::run([chunks] {
        QString text;
        QList<qsizetype> starts;
        for (const TextChunk &chunk : chunks) {
            if (!text.isEmpty())
                text += QStringLiteral("\n\n");
            // Taken after the separator, so a start is where the chunk's own text begins: chunks
            // of 5 and 7 characters start at 0 and 7.
            starts.append(text.size());
            text += chunk.text;
        }
        // The views are made only when the text is complete, since appending may move its buffer
        // and leave earlier views dangling.
        QList<QStringView> pieces;
        for (qsizetype i = 0; i < chunks.size(); ++i)
            pieces.append(QStringView(text).sliced(starts[i], chunks[i].text.size()));
        return ChapterList::chaptersOf(text, pieces, HeadingFinder::find(text));
    });
}
