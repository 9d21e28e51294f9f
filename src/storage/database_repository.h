// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_settings.h"
#include "models/bookmark.h"
#include "models/chapter.h"
#include "models/document.h"
#include "models/local_date_time.h"
#include "models/text_chunk.h"
#include "utils/serial_executor.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// The one gateway to the program's SQLite database ("quillwave.db", schema version 7).
//
// Threading: every statement runs on one long-lived database thread, one at a time, in the order
// the operations were called; the operations are coroutines awaited on the calling (UI) thread.
// The database is opened on first use and kept open for the life of the repository.
// Every write is tried at most twice; reads are never retried.
class DatabaseRepository
{
public:
    static constexpr int SchemaVersion = 7;

    explicit DatabaseRepository(QString databasesFolder);
    ~DatabaseRepository();

    DatabaseRepository(const DatabaseRepository &) = delete;
    DatabaseRepository &operator=(const DatabaseRepository &) = delete;

    QString databasePath() const { return _databasePath; }

    // Opens the database (creating or migrating it) unless it is open already.
    // Fails with DatabaseInitializationException; a later call tries the whole open again.
    QCoro::Task<> database();

    QCoro::Task<QList<Document>> getAllDocuments();
    QCoro::Task<std::optional<Document>> getDocument(qint64 id);
    // Documents that have no chunk stored: an import stores the document before its chunks, so
    // these are imports the program was killed in the middle of (a finished import has at least
    // one chunk).
    QCoro::Task<QList<Document>> getDocumentsWithoutChunks();
    QCoro::Task<qint64> insertDocument(Document document);
    QCoro::Task<> updateDocument(Document document);
    QCoro::Task<> deleteDocument(qint64 id);
    // The chunk and the UTF-16 offset of the word in it; the progress is the share of the
    // document's characters before that word (100 % at chunkIndex == total chunks: read to its end).
    QCoro::Task<> saveReadingPosition(qint64 documentId, qint64 chunkIndex, qint64 charOffset = 0);

    QCoro::Task<> insertChunks(QList<TextChunk> chunks);

    // The document's table of contents, in order (empty when it has none).
    QCoro::Task<QList<Chapter>> chaptersOf(qint64 documentId);
    // Puts these chapters in place of the document's (their document id and ordinal are filled in
    // from their order) and notes that its chapters were looked for, in one transaction.
    QCoro::Task<> replaceChapters(qint64 documentId, QList<Chapter> chapters);
    // Whether the document's chapters were looked for (at its import, or later for a document
    // imported before chapters were kept): a document without any is looked at once, not at every
    // opening.
    QCoro::Task<bool> chaptersLookedFor(qint64 documentId);
    // Where each chunk starts in the document's whole text (UTF-16 units), its length last.
    QCoro::Task<QList<qint64>> chunkStartsOf(qint64 documentId);

    // The document's bookmarks in reading order. Removed with their document.
    QCoro::Task<QList<Bookmark>> bookmarksOf(qint64 documentId);
    // Stores a new bookmark (its id is ignored) and answers its id.
    QCoro::Task<qint64> addBookmark(Bookmark bookmark);
    QCoro::Task<> renameBookmark(qint64 bookmarkId, QString note);
    QCoro::Task<> deleteBookmark(qint64 bookmarkId);
    // Stores a new document and its chunks (their document id is filled in) in one transaction,
    // so no other connection ever sees the document without its chunks, and a crash leaves
    // neither. Returns the new document's id.
    QCoro::Task<qint64> insertDocumentWithChunks(Document document, QList<TextChunk> chunks);
    // The same for a document whose chunks are too many to hold twice in memory: they are made
    // batch by batch on the database thread, each batch stored and let go before the next is made,
    // all in the one transaction. nextBatch(firstIndex) answers the chunks from that index on (a
    // batch of any size; empty when there are no more) and must be safe to call on the database
    // thread, again from 0 when a failed attempt is retried. `stop` is looked at before every
    // batch: once it is true the transaction is rolled back and the answer is absent.
    using ChunkBatches = std::function<QList<TextChunk>(qint64 firstIndex)>;
    QCoro::Task<std::optional<qint64>> insertDocumentWithChunkBatches(Document document, ChunkBatches nextBatch,
                                                                      std::shared_ptr<const std::atomic_bool> stop);
    // Give both limit and offset, or neither.
    QCoro::Task<QList<TextChunk>> getChunksForDocument(qint64 documentId, std::optional<qint64> limit = std::nullopt,
                                                       std::optional<qint64> offset = std::nullopt);
    QCoro::Task<std::optional<TextChunk>> getChunk(qint64 documentId, qint64 chunkIndex);
    QCoro::Task<qint64> getChunkCount(qint64 documentId);
    // Stores the languages found for a document stored without them: its main language and one per
    // chunk, in chunk order (a shorter list leaves the rest as they are). One transaction.
    QCoro::Task<> setLanguages(qint64 documentId, QString mainLanguage, QStringList chunkLanguages);
    // The voice chosen for each language in the settings (language → voice id); an empty id
    // forgets the choice.
    QCoro::Task<QHash<QString, QString>> getLanguageVoices();
    QCoro::Task<> setLanguageVoice(QString language, QString voiceId);
    // The voice one document is read with in its main language; an empty id forgets it.
    QCoro::Task<> setDocumentVoice(qint64 documentId, QString voiceId);
    QCoro::Task<> updateChunkAudioPath(qint64 chunkId);
    QCoro::Task<> clearAllAudioPaths();
    // Every stored path (kept copies and cached audio) that lies below one of the `from` folders is
    // made to lie at the same place below its `to` folder, all in one transaction.
    struct FolderMove
    {
        QString from;
        QString to;
    };
    QCoro::Task<> relocateStoredPaths(QList<FolderMove> moves);

    // A pronunciation list in its stored text form (PronunciationList's own format): the global list
    // without a document, else that document's. Empty when there is none; a document's goes with it.
    QCoro::Task<QString> getPronunciationList(std::optional<qint64> documentId);
    QCoro::Task<> savePronunciationList(std::optional<qint64> documentId, QString entries);

    QCoro::Task<AppSettings> getSettings();
    QCoro::Task<> updateSettings(AppSettings settings);

    // SQLite's quick check of the whole file: empty when it is whole, else what is wrong (a few
    // lines). A file too damaged to be checked reads as damaged, never as whole.
    QCoro::Task<QStringList> checkIntegrity();
    // Copies the database into its backups folder when no backup was made on now's day yet;
    // call it only after checkIntegrity found the file whole. The new backup's path, or absent.
    QCoro::Task<std::optional<QString>> backUpIfDue(QDateTime now);
    // Closes the file for good (before it is moved, restored or recovered); every later operation
    // fails.
    QCoro::Task<> close();

    // Called on the awaiting (UI) thread whenever an operation finds the file damaged.
    void setDamageListener(std::function<void()> listener) { _damageListener = std::move(listener); }

    // Opens (creating or migrating) the database file at that path on the calling thread, for
    // those who work on a database file of their own (the recovery).
    static sqlite3 *openFile(const QString &databasePath);

    // Test seams; set them before the first operation. The fault hook runs on the database thread
    // before every attempt of every write, with the operation text and the attempt (1 or 2);
    // throwing from it fails that attempt. The clock stamps saved reading positions.
    using WriteFaultHook = std::function<void(const QString &operationText, int attempt)>;
    void setWriteFaultHook(WriteFaultHook hook) { _writeFaultHook = std::move(hook); }
    void setClock(std::function<LocalDateTime()> clock) { _clock = std::move(clock); }

private:
    QCoro::Task<std::optional<qint64>> _insertDocumentWithChunks(Document document, ChunkBatches nextBatch,
                                                                 std::shared_ptr<const std::atomic_bool> stop,
                                                                 qint64 chunkCount);
    template<typename Fn> auto _run(Fn job) -> QCoro::Task<std::invoke_result_t<Fn, sqlite3 *>>;

    // Database thread only.
    sqlite3 *_openIfNeeded();
    sqlite3 *_open();
    template<typename Fn>
    auto _executeWithRetry(Fn operation, const QString &operationText) -> std::invoke_result_t<Fn>;
    std::optional<Document> _getDocument(sqlite3 *db, qint64 id);
    // Where each chunk of the document starts in its whole text, and the text's length last:
    // read once per document and kept (a document's chunks never change once stored).
    QList<qint64> _chunkStarts(sqlite3 *db, qint64 documentId, qint64 totalChunks);

    QString _databasesFolder;
    QString _databasePath;
    sqlite3 *_db = nullptr; // touched on the database thread only
    WriteFaultHook _writeFaultHook;
    std::function<LocalDateTime()> _clock = &LocalDateTime::now;
    std::function<void()> _damageListener;
    bool _closed = false; // database thread only
    QHash<qint64, QList<qint64>> _chunkStartsByDocument; // database thread only
    SerialExecutor _executor; // last: its destructor drains the queue before the handle goes
};
