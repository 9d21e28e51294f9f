// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_service.h"
#include "speech/cache_manager.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Runs the library service against a real database and real files in temporary folders, to check
// what deleting a document and tidying up after broken imports remove and what they leave. Each
// test first stores documents through the repository, then calls the service, and finally looks at
// both sides: the rows in the database and the files on disk. The two sides have to agree, so a
// failed row deletion must leave the stored copy in place. Unfinished imports are told from whole
// documents by the file names passed in together with the chunks in the database.
class LibraryServiceTest : public ::testing::Test
{
protected:
    // Stores a complete one-chunk document and returns its id. With writeCopy false the row names
    // a copy that was never created, which stands for a copy that has disappeared since the
    // import. The total of 1 matches the single chunk inserted below.
    qint64 storeDocument(const QString &copyPath, bool writeCopy)
    {
        if (writeCopy) {
            QDir().mkpath(QFileInfo(copyPath).path());
            QFile file(copyPath);
            file.open(QIODevice::WriteOnly);
            file.write("text");
        }
        const LocalDateTime now = LocalDateTime::now();
        const qint64 id = await(repository.insertDocument(Document { .title = "doc",
                                                                     .originalFileName = "doc.txt",
                                                                     .localFilePath = copyPath,
                                                                     .importedAt = now,
                                                                     .updatedAt = now,
                                                                     .totalChunks = 1 }));
        // The audio path contains the document's id, so it can only be built after the insert. Id
        // 1, for example, gives audio_cache/1/chunk_0_1.0x_v.wav below the cache folder.
        const QString wav
            = QDir(folders.cacheFolder()).filePath(QStringLiteral("audio_cache/%1/chunk_0_1.0x_v.wav").arg(id));
        QDir().mkpath(QFileInfo(wav).path());
        // Opening for writing is enough to create an empty file; the temporary QFile closes it at
        // the end of the statement.
        QFile(wav).open(QIODevice::WriteOnly);
        await(repository.insertChunks(
            { TextChunk { .documentId = id, .chunkIndex = 0, .text = "a", .audioCachePath = wav } }));
        return id;
    }

    // The order of these members matters: each is built from those above it, and they are
    // destroyed in reverse, so the service goes first and the folders last.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cacheManager { repository, folders };
    LibraryService service { repository, cacheManager };
};

} // namespace

TEST_F(LibraryServiceTest, DeletesCacheRowsAndStoredCopy)
{
    const QString copy = QDir(folders.dataFolder()).filePath("imports/1_doc.txt");
    const qint64 id = storeDocument(copy, true);
    await(service.deleteDocument(id));
    EXPECT_FALSE(await(repository.getDocument(id)).has_value());
    EXPECT_EQ(await(repository.getChunkCount(id)), 0);
    EXPECT_FALSE(QFile::exists(copy));
    // The document's whole audio folder must be gone, not just the one file in it.
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.cacheFolder()).filePath(QStringLiteral("audio_cache/%1").arg(id))));
}

TEST_F(LibraryServiceTest, CopyAlreadyGoneStillDeletesAndMissingIdFails)
{
    // Nothing is written at this path, so the deletion meets a missing copy and must still remove
    // the row instead of failing.
    const qint64 id = storeDocument(QDir(folders.dataFolder()).filePath("imports/gone.txt"), false);
    await(service.deleteDocument(id));
    EXPECT_FALSE(await(repository.getDocument(id)).has_value());

    // An id without a row is an error that reaches the caller, unlike a missing file.
    EXPECT_EQ(awaitFailure(service.deleteDocument(4242)), "DocumentNotFoundException: No document found with id 4242");
}

TEST_F(LibraryServiceTest, FailedRowDeletionKeepsTheStoredCopy)
{
    const QString copy = QDir(folders.dataFolder()).filePath("imports/keep.txt");
    const qint64 id = storeDocument(copy, true);
    // Only writes whose description begins with "delete document" fail, so the fault strikes the
    // removal of the row itself and leaves other writes working.
    repository.setWriteFaultHook([](const QString &text, int) {
        if (text.startsWith("delete document"))
            throw Exception("disk full");
    });
    // Only the start of the message is compared, because the id and the cause follow it.
    EXPECT_TRUE(awaitFailure(service.deleteDocument(id))
                    .startsWith("DatabaseWriteException: Write operation failed: delete document id="));
    // Row and copy survive together. If the copy were removed before the row was known to be
    // deleted, this failure would leave a listed document whose text is lost.
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(await(repository.getDocument(id)).has_value());
}

TEST_F(LibraryServiceTest, InterruptedImportsAreRemovedAndWholeDocumentsKept)
{
    const QString wholeCopy = QDir(folders.dataFolder()).filePath("imports/1_whole.txt");
    // Storing this document also creates the imports folder. The two copies below are opened
    // without creating it, and QFile does not make missing parent folders.
    const qint64 whole = storeDocument(wholeCopy, true);

    // What a program killed between storing an import's document and its chunks leaves behind.
    const QString cutCopy = QDir(folders.dataFolder()).filePath("imports/2_cut.txt");
    QFile(cutCopy).open(QIODevice::WriteOnly);
    const LocalDateTime now = LocalDateTime::now();
    // The row promises 300 chunks but none is inserted, which is the state an import cut short
    // leaves.
    const qint64 cut = await(repository.insertDocument(Document { .title = "cut",
                                                                  .originalFileName = "cut.txt",
                                                                  .localFilePath = cutCopy,
                                                                  .importedAt = now,
                                                                  .updatedAt = now,
                                                                  .totalChunks = 300 }));

    // A document that has no chunks for another reason (a library recovered from a damaged
    // database) is not an unfinished import: it and its copy stay.
    const QString recoveredCopy = QDir(folders.dataFolder()).filePath("imports/3_recovered.txt");
    QFile(recoveredCopy).open(QIODevice::WriteOnly);
    const qint64 recovered = await(repository.insertDocument(Document { .title = "recovered",
                                                                        .originalFileName = "recovered.txt",
                                                                        .localFilePath = recoveredCopy,
                                                                        .importedAt = now,
                                                                        .updatedAt = now,
                                                                        .totalChunks = 4 }));

    // The set holds bare file names, without a folder. The whole document is named too, yet has
    // its chunk, so a name alone must not condemn a document; the recovered one has no chunks but
    // is not named. Only the cut import meets both conditions, hence the count of 1.
    const QSet<QString> unfinished { "2_cut.txt", "1_whole.txt" };
    EXPECT_EQ(await(service.removeInterruptedImports(unfinished)), 1);
    EXPECT_FALSE(await(repository.getDocument(cut)).has_value());
    EXPECT_FALSE(QFile::exists(cutCopy));
    EXPECT_TRUE(await(repository.getDocument(whole)).has_value());
    EXPECT_EQ(await(repository.getChunkCount(whole)), 1);
    EXPECT_TRUE(QFile::exists(wholeCopy));
    EXPECT_TRUE(await(repository.getDocument(recovered)).has_value());
    EXPECT_TRUE(QFile::exists(recoveredCopy));

    // The names are still in the set, but the document they led to is gone, so a second run
    // removes nothing.
    EXPECT_EQ(await(service.removeInterruptedImports(unfinished)), 0);
    // With no names given, even the recovered document without chunks is left alone.
    EXPECT_EQ(await(service.removeInterruptedImports({})), 0);
    EXPECT_TRUE(await(repository.getDocument(recovered)).has_value());
}
