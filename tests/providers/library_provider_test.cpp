// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/library_provider.h"
#include "support/coro_helpers.h"
#include "support/screen_models.h"
#include "support/seed_document.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class LibraryProviderTest : public ::testing::Test
{
protected:
    qint64 addDocument(const QString &title, const LocalDateTime &importedAt, std::optional<LocalDateTime> opened = {})
    {
        return seedDocument(
            repository,
            { .title = title, .localFilePath = "/nowhere/" + title, .importedAt = importedAt, .lastOpenedAt = opened });
    }
    PickedFile writeTextFile(const QString &name, const QByteArray &content)
    {
        const QString path = QDir(folders.root()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return PickedFile { .path = path, .name = name, .sizeBytes = content.size() };
    }
    QStringList titles() const
    {
        QStringList result;
        for (const Document &d : provider.documents())
            result << d.title;
        return result;
    }

    ScreenModels models;
    TempKnownFolders &folders = models.folders;
    DatabaseRepository &repository = models.repository;
    FakeFilePicker &picker = models.picker;
    LibraryProvider &provider = models.library;
    LocalDateTime now = LocalDateTime::now();
};

} // namespace

TEST_F(LibraryProviderTest, LoadNotifiesTwiceAndOrdersByLatestActivity)
{
    addDocument("new, never read", now.addDays(-60));
    addDocument("old, read once", now.addDays(-100), now.addDays(-50));
    QSignalSpy spy(&provider, &LibraryProvider::changed);
    bool loadingSeen = false;
    QObject::connect(&provider, &LibraryProvider::changed, [&] { loadingSeen |= provider.isLoading(); });
    await(provider.loadDocuments());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(loadingSeen);
    EXPECT_EQ(titles(), QStringList({ "old, read once", "new, never read" }));
    EXPECT_EQ(provider.documentList()->rowCount(), 2);
}

TEST_F(LibraryProviderTest, SearchEmptyAndNoResultStates)
{
    EXPECT_TRUE(provider.isEmpty());
    addDocument("moby dick", now);
    await(provider.loadDocuments());
    provider.search("MOBY");
    EXPECT_EQ(titles(), QStringList({ "moby dick" }));
    provider.search("dick ");
    EXPECT_FALSE(provider.isEmpty());
    EXPECT_TRUE(provider.hasNoResults());
    provider.clearSearch();
    EXPECT_EQ(provider.searchQuery(), "");
    EXPECT_EQ(titles(), QStringList({ "moby dick" }));
}

TEST_F(LibraryProviderTest, RenameChecksLengthAndPresenceAndStoresTheTitle)
{
    const qint64 id = addDocument("draft", now.addDays(-3));
    await(provider.loadDocuments());

    EXPECT_FALSE(await(provider.renameDocument(id, QString(256, 'a'))));
    EXPECT_EQ(provider.errorMessage(), "Title must be between 1 and 255 characters.");
    EXPECT_EQ(await(repository.getDocument(id))->title, "draft");

    const LocalDateTime before = LocalDateTime::now();
    EXPECT_TRUE(await(provider.renameDocument(id, QString(255, 'b'))));
    EXPECT_FALSE(provider.errorMessage().has_value());
    const Document stored = *await(repository.getDocument(id));
    EXPECT_EQ(stored.title, QString(255, 'b'));
    EXPECT_GE(stored.updatedAt, before);
    EXPECT_EQ(titles(), QStringList({ QString(255, 'b') }));

    await(repository.deleteDocument(id)); // deleted elsewhere, still listed here
    EXPECT_FALSE(await(provider.renameDocument(4242, "x")));
    EXPECT_EQ(provider.errorMessage(), "Document not found.");

    repository.setWriteFaultHook([](const QString &, int) { throw Exception("disk full"); });
    EXPECT_FALSE(await(provider.renameDocument(id, "again")));
    EXPECT_TRUE(provider.errorMessage()->startsWith("Failed to rename document: Write operation failed: "));
}

TEST_F(LibraryProviderTest, DeleteRemovesTheRowOrReportsAMissingId)
{
    const qint64 keep = addDocument("keep", now);
    const qint64 gone = addDocument("gone", now.addDays(-1));
    await(provider.loadDocuments());
    QSignalSpy finished(&provider, &LibraryProvider::deleteFinished);

    EXPECT_FALSE(await(provider.deleteDocument(4242)));
    EXPECT_EQ(provider.errorMessage(),
              "Failed to delete document: DocumentNotFoundException: No document found with id 4242");
    EXPECT_EQ(titles(), QStringList({ "keep", "gone" }));

    provider.requestDelete(gone);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().at(0).toLongLong(), gone);
    EXPECT_TRUE(finished.first().at(1).toBool());
    EXPECT_EQ(titles(), QStringList({ "keep" }));
    EXPECT_FALSE(provider.errorMessage().has_value());
    EXPECT_TRUE(await(repository.getDocument(keep)).has_value());
}

TEST_F(LibraryProviderTest, ImportReportsStagesReloadsAndReturnsTheDocument)
{
    picker.answerWith(writeTextFile("Walden.txt", "When I wrote the following pages.\n\nI lived alone."));
    QStringList labels;
    QObject::connect(&provider, &LibraryProvider::changed, [&] {
        if (provider.isImporting())
            labels << provider.importStageLabel();
    });
    const std::optional<Document> imported = await(provider.importDocument());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->title, "Walden");
    EXPECT_FALSE(provider.isImporting());
    EXPECT_EQ(titles(), QStringList({ "Walden" }));
    EXPECT_EQ(labels.first(), "Preparing...");
    EXPECT_TRUE(labels.contains("Selecting file..."));
    EXPECT_TRUE(labels.contains("Extracting text..."));
}

TEST_F(LibraryProviderTest, CancelledAndFailedImports)
{
    picker.answerNothing();
    EXPECT_FALSE(await(provider.importDocument()).has_value());
    EXPECT_FALSE(provider.errorMessage().has_value());
    EXPECT_FALSE(provider.isImporting());

    picker.answerWith(writeTextFile("notes.odt", "x"));
    EXPECT_FALSE(await(provider.importDocument()).has_value());
    ASSERT_TRUE(provider.errorMessage().has_value());
    EXPECT_FALSE(provider.errorMessage()->startsWith("Import failed: ")); // the ImportError's own message
    EXPECT_FALSE(provider.isImporting());
    provider.clearError();
    EXPECT_FALSE(provider.hasError());
}
