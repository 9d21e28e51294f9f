// SPDX-License-Identifier: GPL-3.0-or-later
// Cancelling a running import at each of its stages: the import answers absent and leaves nothing
// behind (no copy, no copy in progress, no mark, no row), and the next import works as before.
#include "import/import_pipeline.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using Stages = QList<ImportStage>;

namespace {

// Book-like text over the 1 MiB above which the extraction has a thread of its own, and with
// more chunks than one batch of the storing.
QByteArray bookText()
{
    QByteArray text;
    for (int paragraph = 0; text.size() < 3 * 1024 * 1024; ++paragraph)
        text += "Paragraph " + QByteArray::number(paragraph)
            + " tells of the quiet river that ran past the old houses, and of the bridge.\n\n";
    return text;
}

class ImportCancelTest : public ::testing::Test, protected ImportPipeline
{
protected:
    ImportCancelTest()
    {
        QObject::connect(&stream, &ImportStageStream::stage, [this](ImportStage stage) {
            stages.append(stage);
            if (cancelAt && stage == *cancelAt)
                service.cancel();
        });
        QDir(folders.root()).mkpath("user");
        book = QDir(folders.root()).filePath("user/Book.txt");
        fixtures::writeFile(book, bookText());
    }

    // Everything in the imports folder, copies in progress and marks included.
    QStringList importsFolderContent() const
    {
        QStringList found;
        const QDir imports(QDir(folders.dataFolder()).filePath("imports"));
        for (const QString &name : imports.entryList(QDir::Files | QDir::Hidden))
            found << name;
        for (const QString &name : QDir(imports.filePath(".unfinished")).entryList(QDir::Files | QDir::Hidden))
            found << ".unfinished/" + name;
        return found;
    }

    Stages stages;
    std::optional<ImportStage> cancelAt;
    QString book;
};

} // namespace

TEST_F(ImportCancelTest, ACancelAtAnyStageLeavesNothingAndTheNextImportWorks)
{
    const Stages upToCopying { ImportStage::picking, ImportStage::validating, ImportStage::copying };
    struct Case
    {
        const char *name;
        ImportStage stage;
        // The storing is cancelled from inside its transaction, on the database thread, so that
        // the cancel lands there for certain rather than before or after it.
        bool fromTheDatabaseThread;
    };
    const Case cases[] = {
        { "while copying", ImportStage::copying, false },
        { "while extracting on a thread of its own", ImportStage::extracting, false },
        { "while cutting into chunks", ImportStage::chunking, false },
        { "while storing, between two batches of chunks", ImportStage::saving, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stages.clear();
        cancelAt = c.fromTheDatabaseThread ? std::nullopt : std::optional(c.stage);
        repository.setWriteFaultHook([&](const QString &operation, int) {
            if (c.fromTheDatabaseThread && operation.startsWith("insert document"))
                service.cancel();
        });
        picker.answerWithFile(book);
        EXPECT_FALSE(await(service.importFile()).has_value());
        QCoreApplication::processEvents();
        ASSERT_FALSE(stages.isEmpty());
        EXPECT_EQ(stages.last(), c.stage) << "a cancelled import publishes nothing after its stage, no error";
        EXPECT_EQ(importsFolderContent(), QStringList());
        EXPECT_TRUE(service.unfinishedCopies().isEmpty());
        EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
    }

    // A cancel belongs to the import it was made for.
    cancelAt.reset();
    repository.setWriteFaultHook({});
    picker.answerWithFile(book);
    const std::optional<ImportResult> imported = await(service.importFile());
    ASSERT_TRUE(imported.has_value());
    EXPECT_GT(imported->document.totalChunks, 2000);
    EXPECT_EQ(await(repository.getChunkCount(imported->document.id.value())), imported->document.totalChunks);
    // Too late for a cancel: the import is done and stays.
    service.cancel();
    EXPECT_EQ(await(repository.getAllDocuments()).size(), 1);
    EXPECT_EQ(importsFolderContent().size(), 1);
}

// The storing in batches is one transaction: every batch is stored or none, a retry starts again
// from the first chunk, and a stop rolls back the document with the batches stored so far.
TEST_F(ImportCancelTest, ChunkBatchesAreStoredInOneTransaction)
{
    const auto batchesOf = [](qint64 total, qint64 size) {
        return [total, size](qint64 first) {
            QList<TextChunk> batch;
            for (qint64 index = first; index < std::min(total, first + size); ++index)
                batch.append(TextChunk { .chunkIndex = index, .text = QStringLiteral("Chunk %1.").arg(index) });
            return batch;
        };
    };
    const Document document { .title = "Batches",
                              .originalFileName = "b.txt",
                              .fileType = FileType::txt,
                              .localFilePath = "/imports/b.txt",
                              .importedAt = LocalDateTime::now(),
                              .updatedAt = LocalDateTime::now(),
                              .totalChunks = 25 };

    // The first attempt fails half-way: the second stores every chunk once.
    int attempts = 0;
    repository.setWriteFaultHook([&](const QString &, int attempt) { attempts = attempt; });
    int calls = 0;
    auto failingOnce = [&, batches = batchesOf(25, 10)](qint64 first) {
        if (++calls == 2)
            throw std::runtime_error("disk hiccup");
        return batches(first);
    };
    const auto stop = std::make_shared<std::atomic_bool>(false);
    const std::optional<qint64> id = await(repository.insertDocumentWithChunkBatches(document, failingOnce, stop));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(attempts, 2);
    const QList<TextChunk> stored = await(repository.getChunksForDocument(*id));
    ASSERT_EQ(stored.size(), 25);
    for (qint64 index = 0; index < 25; ++index) {
        EXPECT_EQ(stored[index].chunkIndex, index);
        EXPECT_EQ(stored[index].documentId, *id);
    }

    // Stopped after the first batch: neither the document nor that batch stays.
    auto stoppingAfterOne = [&, batches = batchesOf(25, 10)](qint64 first) {
        if (first > 0)
            stop->store(true);
        return batches(first);
    };
    EXPECT_FALSE(await(repository.insertDocumentWithChunkBatches(document, stoppingAfterOne, stop)).has_value());
    EXPECT_EQ(await(repository.getAllDocuments()).size(), 1);
}
