// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/document.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

class CacheManager;
class DatabaseRepository;
class ReadingSession;

// Deletes one document completely: its cached audio, its rows (chunks by cascade) and the
// program's copy of its file. UI thread.
class LibraryService
{
public:
    LibraryService(DatabaseRepository &repository, CacheManager &cacheManager);

    // Fails with DocumentNotFoundException when there is no such document, or with the storage
    // failure of the cache or row deletion (the stored copy is then kept).
    QCoro::Task<> deleteDocument(qint64 id);

    // Empties the library: the whole audio cache first, then every document as above, one after
    // the other. A failure stops there; documents already deleted stay deleted.
    QCoro::Task<> deleteAllDocuments();

    // The controller told before a document goes, so that reading it stops quietly instead of
    // failing on its missing chunks. Optional: without one nothing is told.
    void setReadingSession(ReadingSession *controller) { _readingSession = controller; }

    // Deletes, as above, every document whose import was cut off by the program being killed
    // between storing the document and storing its chunks; such a document has nothing to read
    // and would sit in the library for ever. Only a document without chunks whose copy is among
    // unfinishedCopies (file names the import service marked) counts: a document that lost its
    // chunks any other way keeps its row and its copy. Call it at start-up, before any import
    // can run. Returns how many were removed; a document that cannot be removed is logged and left.
    QCoro::Task<int> removeInterruptedImports(QSet<QString> unfinishedCopies);

private:
    QCoro::Task<> _deleteDocument(Document document);
    static void _deleteFileIfExists(const QString &path);

    DatabaseRepository &_repository;
    CacheManager &_cacheManager;
    ReadingSession *_readingSession = nullptr;
};
