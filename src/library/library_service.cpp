// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_service.h"

#include "models/storage_exceptions.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QFile>
#include <QFileInfo>

// Removes documents together with everything kept for them, in a fixed order: the reading session
// lets go, the cached audio is cleared, the rows are deleted and the stored file goes last.
// Deleting one document and emptying the library differ in how they clear the cache, then share
// the same final step. The start-up clean-up picks its candidates and sends each through the
// ordinary single deletion.
LibraryService::LibraryService(DatabaseRepository &repository, CacheManager &cacheManager)
    : _repository(repository)
    , _cacheManager(cacheManager)
{
}

QCoro::Task<> LibraryService::deleteDocument(qint64 id)
{
    const std::optional<Document> document = co_await _repository.getDocument(id);
    if (!document)
        throw DocumentNotFoundException(id);
    // Before its audio goes: the player may hold the chunk being read.
    if (_readingSession)
        _readingSession->releaseDocument(id);
    co_await _cacheManager.clearDocumentCache(id);
    co_await _deleteDocument(*document);
}

QCoro::Task<> LibraryService::deleteAllDocuments()
{
    if (_readingSession && _readingSession->currentDocumentId())
        _readingSession->releaseDocument(*_readingSession->currentDocumentId());
    co_await _cacheManager.clearAllCache();
    for (const Document &document : co_await _repository.getAllDocuments()) {
        // The id is optional and the deletion dereferences it, so a document without one is
        // skipped.
        if (document.id)
            co_await _deleteDocument(document);
    }
}

// The rows and the stored copy of a document whose cached audio is already gone.
QCoro::Task<> LibraryService::_deleteDocument(Document document)
{
    // Rows first: if this throws, the file is still there for the row that names it.
    co_await _repository.deleteDocument(*document.id);
    _deleteFileIfExists(document.localFilePath);
}

QCoro::Task<int> LibraryService::removeInterruptedImports(QSet<QString> unfinishedCopies)
{
    int removed = 0;
    if (unfinishedCopies.isEmpty())
        co_return removed;
    for (const Document &document : co_await _repository.getDocumentsWithoutChunks()) {
        // Only the last path component is compared: a copy stored as "/data/imports/a.txt" matches
        // the entry "a.txt".
        if (!unfinishedCopies.contains(QFileInfo(document.localFilePath).fileName()))
            continue;
        // Caught per document, so one failure neither ends the loop nor counts as removed.
        try {
            co_await deleteDocument(*document.id);
            ++removed;
            qCInfo(lcModels) << "removed the interrupted import of" << document.title;
        } catch (const std::exception &e) {
            qCWarning(lcModels) << "could not remove the interrupted import of" << document.title << ':' << textOf(e);
        }
    }
    co_return removed;
}

void LibraryService::_deleteFileIfExists(const QString &path)
{
    // A copy that is already gone, or cannot be removed, must not undo a finished deletion.
    if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcModels) << "could not delete the stored copy" << path;
}
