// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/library_provider.h"
#include "support/coro_helpers.h"
#include "support/screen_models.h"
#include "support/seed_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Runs the library provider over a seeded repository and a picker with prepared answers, and
// checks what a screen would read: titles, rows, signal counts and error text. Documents are
// mostly put straight into the repository, so a test awaits loadDocuments before it looks at the
// titles; imports go through the picker, which is given its answer before importDocument is
// called. The provider, repository and picker come from one ScreenModels and act on the same data.
// Where a test counts only the signals of a later step, its spies are created after the load or
// cleared just before that step.
class LibraryProviderTest : public ::testing::Test
{
protected:
    // The path names no file written here; these tests need only the stored row. Without `opened`
    // the document counts as never read, and its import time alone decides its place in the list.
    qint64 addDocument(const QString &title, const LocalDateTime &importedAt, std::optional<LocalDateTime> opened = {})
    {
        return seedDocument(
            repository,
            { .title = title, .localFilePath = "/nowhere/" + title, .importedAt = importedAt, .lastOpenedAt = opened });
    }
    // Writes a real file under the temporary root and describes it as a picker's answer. The QFile
    // closes on return, so the bytes are on disk before an import reads them, and a repeated name
    // overwrites the earlier file.
    PickedFile writeTextFile(const QString &name, const QByteArray &content)
    {
        const QString path = QDir(folders.root()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return PickedFile { .path = path, .name = name, .sizeBytes = content.size() };
    }
    // Takes the titles in the order the provider shows them, after the current search;
    // allDocuments() is the unfiltered counterpart.
    QStringList titles() const
    {
        QStringList result;
        for (const Document &d : provider.documents())
            result << d.title;
        return result;
    }

    // Must stay the first member: the references below bind to parts of it, and members are
    // initialized in declaration order.
    ScreenModels models;
    TempKnownFolders &folders = models.folders;
    DatabaseRepository &repository = models.repository;
    FakeFilePicker &picker = models.picker;
    LibraryProvider &provider = models.library;
    // Read once per test, so every age is an offset from the same instant and the order does not
    // depend on how long seeding takes.
    LocalDateTime now = LocalDateTime::now();
};

} // namespace

TEST_F(LibraryProviderTest, LoadNotifiesTwiceAndOrdersByLatestActivity)
{
    // Activity is the last opening when there is one, otherwise the import: opened 50 days ago
    // beats imported 60 days ago, although that document was imported 100 days ago.
    addDocument("new, never read", now.addDays(-60));
    addDocument("old, read once", now.addDays(-100), now.addDays(-50));
    QSignalSpy spy(&provider, &LibraryProvider::listChanged);
    bool loadingSeen = false;
    // The flag is sampled while the signal is delivered; after the await, a load that raised and
    // lowered it would look the same as one that never did.
    QObject::connect(&provider, &LibraryProvider::listChanged, [&] { loadingSeen |= provider.isLoading(); });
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
    // The trailing space is part of the query, so "moby dick" no longer matches. The library still
    // holds a document, which is why isEmpty() stays false while hasNoResults() turns true.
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

    // 256 characters is one past the limit and must leave the stored title alone; the 255 used
    // below is the longest title accepted.
    EXPECT_FALSE(await(provider.renameDocument(id, QString(256, 'a'))));
    EXPECT_EQ(provider.errorMessage(), "Title must be between 1 and 255 characters.");
    EXPECT_EQ(await(repository.getDocument(id))->title, "draft");

    // Read just before the rename, so an updatedAt left over from earlier fails the check, while
    // one equal to this instant passes.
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

    // Every write now throws. The id is already gone from the repository, yet its rename gets as
    // far as the write instead of ending in "Document not found.", and the message carries both
    // the provider's prefix and the repository's.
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

    // An id that does not exist fails with the exception's type and text behind the provider's
    // prefix, and the shown rows stay as they were.
    EXPECT_FALSE(await(provider.deleteDocument(4242)));
    EXPECT_EQ(provider.errorMessage(),
              "Failed to delete document: DocumentNotFoundException: No document found with id 4242");
    EXPECT_EQ(titles(), QStringList({ "keep", "gone" }));

    // This form is not awaited; the outcome arrives as deleteFinished with the id and a success
    // flag. The wait is an ASSERT because finished.first() needs a recorded signal.
    provider.requestDelete(gone);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.first().at(0).toLongLong(), gone);
    EXPECT_TRUE(finished.first().at(1).toBool());
    EXPECT_EQ(titles(), QStringList({ "keep" }));
    // The message left by the failed deletion of 4242 is gone once another deletion succeeds.
    EXPECT_FALSE(provider.errorMessage().has_value());
    EXPECT_TRUE(await(repository.getDocument(keep)).has_value());
}

TEST_F(LibraryProviderTest, ImportReportsStagesReloadsAndReturnsTheDocument)
{
    picker.answerWith(writeTextFile("Walden.txt", "When I wrote the following pages.\n\nI lived alone."));
    QStringList labels;
    // Labels are kept only while an import is running, so a notification sent after it has ended
    // adds none.
    QObject::connect(&provider, &LibraryProvider::importChanged, [&] {
        if (provider.isImporting())
            labels << provider.importStageLabel();
    });
    const std::optional<Document> imported = await(provider.importDocument());
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->title, "Walden");
    EXPECT_FALSE(provider.isImporting());
    // The new document is listed without the test calling loadDocuments().
    EXPECT_EQ(titles(), QStringList({ "Walden" }));
    // Only the first label is checked by position; the others need only occur, so further stages
    // may come between them.
    EXPECT_EQ(labels.first(), "Preparing...");
    EXPECT_TRUE(labels.contains("Selecting file..."));
    EXPECT_TRUE(labels.contains("Extracting text..."));
}

TEST_F(LibraryProviderTest, CancelledAndFailedImports)
{
    // Closing the picker without a choice is no failure: there is no document, but no message
    // either.
    picker.answerNothing();
    EXPECT_FALSE(await(provider.importDocument()).has_value());
    EXPECT_FALSE(provider.errorMessage().has_value());
    EXPECT_FALSE(provider.isImporting());

    picker.answerWith(writeTextFile("notes.odt", "x"));
    EXPECT_FALSE(await(provider.importDocument()).has_value());
    // ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(provider.errorMessage().has_value());
    EXPECT_FALSE(provider.errorMessage()->startsWith("Import failed: ")); // the ImportError's own message
    EXPECT_FALSE(provider.isImporting());
    provider.clearError();
    EXPECT_FALSE(provider.hasError());
}

// Files picked or dropped together fail one after the other: every failure names its file and
// stays listed until the user dismisses the message.
TEST_F(LibraryProviderTest, FailedImportsNameTheirFilesAndStayListedUntilDismissed)
{
    picker.answerWith(writeTextFile("notes.odt", "x"));
    await(provider.importDocument());
    ASSERT_TRUE(provider.hasError());
    EXPECT_TRUE(provider.errorMessageText().startsWith("“notes.odt” could not be imported: Unsupported"))
        << provider.errorMessageText().toStdString();
    provider.clearError(); // the screen took the message

    // clearError() above removed the message but not the record of the failure: notes.odt is
    // counted again below, together with this file.
    picker.answerWith(writeTextFile("empty.txt", ""));
    await(provider.importDocument());
    // A success in between neither clears the recorded failures nor adds a line of its own.
    picker.answerWith(writeTextFile("Walden.txt", "When I wrote the following pages."));
    ASSERT_TRUE(await(provider.importDocument()).has_value());
    // A file holding only spaces and line breaks fails just as an empty one does.
    picker.answerWith(writeTextFile("blank.txt", "   \n\n  "));
    await(provider.importDocument());
    const QStringList lines = provider.errorMessageText().split('\n');
    // One heading and three files make four lines; ASSERT because they are indexed up to lines[3].
    ASSERT_EQ(lines.size(), 4) << provider.errorMessageText().toStdString();
    EXPECT_EQ(lines[0], "3 files could not be imported:");
    EXPECT_TRUE(lines[1].startsWith("“notes.odt”: "));
    EXPECT_TRUE(lines[2].startsWith("“empty.txt”: "));
    EXPECT_TRUE(lines[3].startsWith("“blank.txt”: "));

    // Dismissing empties the record, so the next failure gets the wording for a single file
    // instead of a list of four.
    provider.dismissImportFailures();
    picker.answerWith(writeTextFile("notes2.odt", "x"));
    await(provider.importDocument());
    EXPECT_TRUE(provider.errorMessageText().startsWith("“notes2.odt” could not be imported: "));
}

// An import's progress moves only the strip; the finished document arrives as one inserted row
// in its place (not a reload of the library, not a reset of the list), and a search that does not
// match it keeps it out of the rows until the search is cleared.
TEST_F(LibraryProviderTest, ImportAddsOneRowAndItsProgressLeavesTheListAlone)
{
    // The offset is 3,600,000,000 microseconds, one hour, so this document ranks above the one
    // imported a week ago and just below anything imported during the test.
    addDocument("read an hour ago", now.addDays(-9), now.addMicroseconds(-3'600'000'000LL));
    addDocument("imported last week", now.addDays(-7));
    await(provider.loadDocuments());
    LibraryDocumentList *rows = provider.documentList();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy lists(&provider, &LibraryProvider::listChanged);
    QSignalSpy imports(&provider, &LibraryProvider::importChanged);
    QSignalSpy errors(&provider, &LibraryProvider::errorChanged);

    struct Case
    {
        QString search;
        QString file;
        QStringList shownAfter;
    };
    // The cases build on one library. "week" does not match Emma, so the rows stay as they are;
    // "S" matches Persuasion and, ignoring case, the "s" in "last", but not Walden, Emma or "read
    // an hour ago".
    const Case cases[] = {
        { "", "Walden.txt", { "Walden", "read an hour ago", "imported last week" } },
        { "week", "Emma.txt", { "imported last week" } },
        { "S", "Persuasion.txt", { "Persuasion", "imported last week" } },
    };
    for (const Case &c : cases) {
        provider.search(c.search);
        // Cleared after the search, which may itself move rows and notify; the counts below must
        // belong to the import alone.
        resets.clear();
        inserted.clear();
        removed.clear();
        moved.clear();
        lists.clear();
        imports.clear();
        picker.answerWith(writeTextFile(c.file, "It was a bright cold day in April.\n\nThe clocks were striking."));
        ASSERT_TRUE(await(provider.importDocument()).has_value()) << c.file.toStdString();
        EXPECT_EQ(titles(), c.shownAfter) << c.file.toStdString();
        EXPECT_GT(imports.count(), 3);
        EXPECT_EQ(lists.count(), 1); // the document added, not once per stage
        EXPECT_EQ(inserted.count(), c.shownAfter.contains(QFileInfo(c.file).baseName()) ? 1 : 0);
        EXPECT_EQ(resets.count() + removed.count() + moved.count(), 0);
    }
    EXPECT_EQ(errors.count(), 0);
    // Emma was imported while hidden by the search and now takes its place by import time, between
    // Persuasion and Walden.
    provider.clearSearch();
    EXPECT_EQ(titles(), QStringList({ "Persuasion", "Emma", "Walden", "read an hour ago", "imported last week" }));
    EXPECT_EQ(provider.allDocuments().size(), 5);
}

// A keystroke searches the rows already shown when it narrows the search and the whole library
// when it widens it; either way the rows are exactly those the full search gives.
TEST_F(LibraryProviderTest, TypingAndErasingShowsWhatAFullSearchShows)
{
    const QStringList library { "Document 17", "document 7", "Doc 71",    "Walden",     "Emma",
                                "Dockyard",    "Moby Dick",  "DOCUMENTS", "The Doctor", "Lodoc 7" };
    for (qsizetype i = 0; i < library.size(); ++i)
        addDocument(library.at(i), now.addDays(-i));
    await(provider.loadDocuments());
    QSignalSpy imports(&provider, &LibraryProvider::importChanged);
    // "d" to "docu" narrows and the way back widens. A query can also narrow at its front: "7" to
    // " 7" drops "Document 17" but keeps "Doc 71". "doc 7" to "zz" does neither, as neither
    // contains the other.
    const QStringList typed { "d", "do", "doc", "docu", "doc", "do", "", "7", " 7", "7", "", "DOC", "doc 7", "zz", "" };
    for (const QString &query : typed) {
        provider.search(query);
        // The expected titles come from a fresh filter over the whole library, so rows wrongly
        // lost or kept from an earlier query show up, and so does a changed order.
        EXPECT_EQ(titles(), [&] {
            QStringList expected;
            for (const Document &d : LibrarySearchFilter().filter(provider.allDocuments(), query))
                expected << d.title;
            return expected;
        }()) << query.toStdString();
        EXPECT_EQ(provider.documentList()->rowCount(), titles().size());
        EXPECT_EQ(provider.hasNoResults(), titles().isEmpty());
    }
    EXPECT_EQ(imports.count(), 0);
}

// A failure notifies the error alone, once; clearing it notifies again, and nothing else moves.
TEST_F(LibraryProviderTest, FailuresNotifyTheErrorGroupOnly)
{
    addDocument("draft", now);
    await(provider.loadDocuments());
    QSignalSpy lists(&provider, &LibraryProvider::listChanged);
    QSignalSpy errors(&provider, &LibraryProvider::errorChanged);
    QSignalSpy resets(provider.documentList(), &QAbstractItemModel::modelReset);
    EXPECT_FALSE(await(provider.renameDocument(4242, "x")));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(await(provider.deleteDocument(4242)));
    EXPECT_EQ(errors.count(), 3); // cleared as the deletion starts, then its own failure
    provider.clearError();
    // With nothing left to clear, the second call is silent, so the count rises from 3 to 4 and
    // not to 5.
    provider.clearError();
    EXPECT_EQ(errors.count(), 4);
    EXPECT_FALSE(provider.hasError());
    EXPECT_EQ(lists.count(), 0);
    EXPECT_EQ(resets.count(), 0);
}

// In a large library a keystroke changes rows scattered all over the list: the rows take their
// new documents by place, with rows added or removed at the end only, never a reset (which makes
// the view build every delegate again), and every row then reads as the full search says.
TEST_F(LibraryProviderTest, AScatteredSearchRebindsTheRowsWithoutAReset)
{
    // Ages grow with i, so the unfiltered rows run from 0 to 299 with "even" and "odd"
    // alternating.
    for (int i = 0; i < 300; ++i)
        addDocument(QStringLiteral("%1 %2").arg(i % 2 ? "odd" : "even").arg(i), now.addDays(-i));
    await(provider.loadDocuments());
    LibraryDocumentList *rows = provider.documentList();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    // Reads through the model's data(), as a view does, so a row still holding its old document is
    // caught even if the provider's own list is right.
    const auto shownTitles = [&] {
        QStringList result;
        for (int row = 0; row < rows->rowCount(); ++row)
            result << rows->data(rows->index(row), LibraryDocumentList::TitleRole).toString();
        return result;
    };
    const auto expected = [&](const QString &query) {
        QStringList result;
        for (const Document &d : LibrarySearchFilter().filter(provider.allDocuments(), query))
            result << d.title;
        return result;
    };
    // Every other row goes: the 150 rows left take the odd documents and the rest leave from the
    // end, in one block.
    provider.search("odd");
    EXPECT_EQ(shownTitles(), expected("odd"));
    ASSERT_EQ(removed.count(), 1);
    // The signal's arguments are parent, first and last, both ends included: rows 150 to 299 are
    // the 150 that leave.
    EXPECT_EQ(removed.first().at(1).toInt(), 150);
    EXPECT_EQ(removed.first().at(2).toInt(), 299);
    EXPECT_EQ(inserted.count(), 0);
    // The row count swings widely: "even 1" matches 10 to 18 and 100 to 198, which is 55 rows, and
    // the empty query brings back all 300.
    for (const QString &query : { "even 1", "", "1", "odd 2", "" }) {
        provider.search(query);
        EXPECT_EQ(shownTitles(), expected(query)) << query.toStdString();
    }
    EXPECT_EQ(resets.count(), 0);
}
