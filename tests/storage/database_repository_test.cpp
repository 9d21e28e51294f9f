// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/storage_exceptions.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Direct access to the file, for building old databases and looking behind the repository.
class RawDb
{
public:
    explicit RawDb(const QString &path)
    {
        // SQLite creates a missing database file but not its folder, so the folder is made first.
        // This lets a test build an old database before the repository has touched the disk.
        QDir().mkpath(QFileInfo(path).path());
        sqlite3_open(QFile::encodeName(path).constData(), &_db);
    }
    ~RawDb() { sqlite3_close(_db); }

    // Runs SQL whose rows are of no interest. An error is recorded as a test failure with the
    // statement in its message, but the test goes on. SQLite allocates the error text, so it is
    // released with sqlite3_free.
    void exec(const QString &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << error << " in " << sql.toStdString();
            sqlite3_free(error);
        }
    }
    // Gives the first column of the first row, or -1 when there is no row or the statement cannot
    // be prepared. A failed query therefore cannot pass for a count of 0.
    qint64 integer(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        qint64 value = -1;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        // The statement has to be finalized before the destructor runs, since sqlite3_close
        // refuses to close a connection that still has open statements.
        sqlite3_finalize(stmt);
        return value;
    }
    // Works like integer() for text, with an empty string when no row comes back.
    QString text(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        QString value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3 *_db = nullptr;
};

// The old tables are spelled out here and not taken from the repository, so a change to the
// current schema cannot alter what the upgrade tests start from.
const char *DocumentsV1 = "CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                          "original_file_name TEXT NOT NULL, file_type TEXT NOT NULL, local_file_path TEXT NOT NULL, "
                          "imported_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_opened_at TEXT, "
                          "total_chunks INTEGER NOT NULL DEFAULT 0, current_chunk_index INTEGER NOT NULL DEFAULT 0, "
                          "progress_percent REAL NOT NULL DEFAULT 0.0)";
// Chunks refer to their document with ON DELETE CASCADE, which SQLite obeys when foreign keys are
// switched on for the connection. A document cannot hold two chunks with the same index.
const char *ChunksV1 = "CREATE TABLE text_chunks (id INTEGER PRIMARY KEY AUTOINCREMENT, document_id INTEGER NOT NULL, "
                       "chunk_index INTEGER NOT NULL, text TEXT NOT NULL, audio_cache_path TEXT, duration_ms INTEGER, "
                       "FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE, "
                       "UNIQUE(document_id, chunk_index))";
// The CHECK allows a single row with id 1. There is no font size or sleep timer column yet; tests
// for later versions add them with ALTER TABLE.
const char *SettingsV1
    = "CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK(id = 1), "
      "selected_voice TEXT NOT NULL DEFAULT 'en_US-amy-medium', speech_rate REAL NOT NULL DEFAULT 1.0, "
      "theme TEXT NOT NULL DEFAULT 'light', cache_enabled INTEGER NOT NULL DEFAULT 1)";

// The id stays unset, so the database assigns it on insertion. totalChunks is just the number
// stored with the document: no chunks are created, and tests that need them insert them
// separately.
Document makeDocument(const QString &title, const LocalDateTime &importedAt, qint64 totalChunks = 0)
{
    return Document { .title = title,
                      .originalFileName = title + ".txt",
                      .fileType = FileType::txt,
                      .localFilePath = "/imports/" + title + ".txt",
                      .importedAt = importedAt,
                      .updatedAt = importedAt,
                      .totalChunks = totalChunks };
}

// Indexes run from 0 to count - 1 and the text repeats the index, so a chunk read back can be
// recognised: index 99 holds "Chunk 99.".
QList<TextChunk> makeChunks(qint64 documentId, int count)
{
    QList<TextChunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append(
            TextChunk { .documentId = documentId, .chunkIndex = i, .text = QStringLiteral("Chunk %1.").arg(i) });
    return chunks;
}

class DatabaseRepositoryTest : public ::testing::Test
{
protected:
    // This must name the same file that the repository opens, or the raw checks would look at a
    // different, empty database.
    QString dbPath() const { return QDir(folders.databasesFolder()).filePath("quillwave.db"); }
    // The repository is created at the first call and kept for the rest of the test. A test that
    // upgrades an old database writes the file first and calls this afterwards.
    DatabaseRepository &repository()
    {
        if (!_repository)
            _repository = std::make_unique<DatabaseRepository>(folders.databasesFolder());
        return *_repository;
    }

    TempKnownFolders folders;
    // A fixed date keeps the ordering and time stamp tests independent of the day they run on.
    LocalDateTime today = LocalDateTime(QDate(2026, 12, 14), 12, 0, 0);

private:
    // Declared after the folders, so it is destroyed before them and the database is let go before
    // its temporary folder disappears.
    std::unique_ptr<DatabaseRepository> _repository;
};

} // namespace

TEST_F(DatabaseRepositoryTest, NewDatabaseHasSchemaFourAndDefaultSettingsRow)
{
    // The file and its tables are there once this has been awaited; the raw connection below would
    // otherwise find an empty database.
    await(repository().database());
    EXPECT_TRUE(QFile::exists(dbPath()));
    RawDb raw(dbPath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM documents"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM text_chunks"), 0);
    // Joining the columns checks the defaults in one comparison. REAL columns turn into text with
    // a decimal point, hence 1.0 and 18.0, while the INTEGER ones appear as 1, 0 and 15.
    EXPECT_EQ(
        raw.text("SELECT selected_voice || '|' || speech_rate || '|' || theme || '|' || cache_enabled || '|' || "
                 "font_size || '|' || sleep_timer_enabled || '|' || sleep_timer_minutes FROM settings WHERE id = 1"),
        "en_US-amy-medium|1.0|light|1|18.0|0|15");
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                          "('idx_chunks_document', 'idx_documents_last_opened')"),
              2);
}

TEST_F(DatabaseRepositoryTest, VersionOneKeepsDocumentsChunksAndPositions)
{
    {
        // The inner block closes this connection before the repository opens the same file, so the
        // upgrade does not meet a second open connection.
        RawDb raw(dbPath());
        raw.exec(DocumentsV1);
        raw.exec(ChunksV1);
        raw.exec(SettingsV1);
        raw.exec("INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled) VALUES (1, "
                 "'en_US-ryan-medium', 1.5, 'dark', 1)");
        // Document 5 stands at chunk 2 of 3 with 66.66 percent. These values differ from the
        // column defaults, so an upgrade that rebuilt the rows without copying them would be
        // noticed.
        raw.exec("INSERT INTO documents VALUES (5, 'A', 'A.txt', 'txt', '/a', '2024-01-01T00:00:00.000', "
                 "'2024-01-01T00:00:00.000', '2024-02-01T00:00:00.000', 3, 2, 66.66)");
        raw.exec("INSERT INTO documents VALUES (9, 'B', 'B.pdf', 'pdf', '/b', '2024-01-02T00:00:00.000', "
                 "'2024-01-02T00:00:00.000', NULL, 2, 0, 0.0)");
        raw.exec(
            "INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (5, 0, 'a0'), (5, 1, 'a1'), (5, 2, 'a2'), "
            "(9, 0, 'b0'), (9, 1, 'b1')");
        // A new SQLite file has user_version 0. The number has to be set by hand, because it tells
        // the repository which version it is upgrading from.
        raw.exec("PRAGMA user_version = 1");
    }
    await(repository().database());

    RawDb raw(dbPath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
    // Three chunks of document 5 and two of document 9 must all survive the upgrade.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM text_chunks"), 5);
    const auto a = await(repository().getDocument(5));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->currentChunkIndex, 2);
    EXPECT_EQ(a->progressPercent, 66.66);
    const auto chunks = await(repository().getChunksForDocument(9));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[1].text, "b1");
    const AppSettings settings = await(repository().getSettings());
    // The chosen voice is kept, while the columns that version one lacked take their defaults:
    // 18.0 for the font size and 15 for the minutes.
    EXPECT_EQ(settings.selectedVoice, "en_US-ryan-medium");
    EXPECT_EQ(settings.fontSize, 18.0);
    EXPECT_EQ(settings.sleepTimerMinutes, 15);

    // Foreign keys are on once the upgrade has finished: deleting cascades.
    await(repository().deleteDocument(5));
    // The three chunks of document 5 go with it and the two of document 9 stay. Without foreign
    // keys the deleted document would leave its chunks behind.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM text_chunks WHERE document_id = 5"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM text_chunks WHERE document_id = 9"), 2);
}

TEST_F(DatabaseRepositoryTest, VersionThreeGainsOnlyTheMissingSleepTimerColumns)
{
    struct Case
    {
        // This text is pasted into the CREATE TABLE statement after the last column, so a
        // non-empty value has to start with a comma.
        const char *extraColumns;
        qint64 expectedMinutes;
    };
    // In the first case both timer columns are missing and the minutes become 15. In the second
    // the minutes column exists with 30, which must be kept while the other column is added.
    // Adding an existing column again would be an SQL error.
    for (const Case &c : { Case { "", 15 }, Case { ", sleep_timer_minutes INTEGER NOT NULL DEFAULT 30", 30 } }) {
        // Each case needs a database of its own, since the fixture keeps one repository and one
        // file for the whole test.
        TempKnownFolders own;
        const QString path = QDir(own.databasesFolder()).filePath("quillwave.db");
        {
            RawDb raw(path);
            raw.exec(DocumentsV1);
            raw.exec(ChunksV1);
            raw.exec(
                QString("CREATE TABLE settings (id INTEGER PRIMARY KEY CHECK(id = 1), selected_voice TEXT NOT NULL, "
                        "speech_rate REAL NOT NULL, theme TEXT NOT NULL, cache_enabled INTEGER NOT NULL, "
                        "font_size REAL NOT NULL DEFAULT 18.0%1)")
                    .arg(c.extraColumns));
            // The font size is 22.0 and not the default 18.0, so the check below can tell a kept
            // value from one that was reset.
            raw.exec("INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled, font_size) "
                     "VALUES (1, 'en_US-amy-medium', 1.0, 'light', 1, 22.0)");
            raw.exec("PRAGMA user_version = 3");
        }
        DatabaseRepository repo(own.databasesFolder());
        const AppSettings s = await(repo.getSettings());
        EXPECT_EQ(s.fontSize, 22.0) << c.extraColumns;
        EXPECT_FALSE(s.sleepTimerEnabled);
        EXPECT_EQ(s.sleepTimerMinutes, c.expectedMinutes) << c.extraColumns;
        RawDb raw(path);
        EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
        // Both cases end with the same eight columns: the five of version one, the font size and
        // the two timer columns. A column added twice or left out would change the count.
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_table_info('settings')"), 8);
    }
}

TEST_F(DatabaseRepositoryTest, VersionAboveFourRunsNoStepAndIsRecordedAsFour)
{
    {
        RawDb raw(dbPath());
        // A single table with one column is enough here: an upgrade step that ran would have to
        // add to it, and the missing settings table shows that none did.
        raw.exec("CREATE TABLE documents (id INTEGER PRIMARY KEY)");
        raw.exec(QString("PRAGMA user_version = %1").arg(DatabaseRepository::SchemaVersion + 3));
    }
    await(repository().database());
    RawDb raw(dbPath());
    // The higher number is replaced by the program's own version, although the tables were left as
    // they were.
    EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'settings'"), 0);
}

TEST_F(DatabaseRepositoryTest, VersionFourKeepsEveryDocumentAndPositionAndGainsChapters)
{
    {
        RawDb raw(dbPath());
        raw.exec(DocumentsV1);
        raw.exec(ChunksV1);
        raw.exec(SettingsV1);
        // These three columns turn the version one settings table into the one of version four, so
        // the upgrade starts from the later shape.
        raw.exec("ALTER TABLE settings ADD COLUMN font_size REAL NOT NULL DEFAULT 18.0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_enabled INTEGER NOT NULL DEFAULT 0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_minutes INTEGER NOT NULL DEFAULT 15");
        raw.exec("INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled) VALUES (1, "
                 "'en_US-amy-medium', 1.0, 'light', 1)");
        raw.exec("INSERT INTO documents VALUES (5, 'A', 'A.txt', 'txt', '/a', '2024-01-01T00:00:00.000', "
                 "'2024-01-01T00:00:00.000', '2024-02-01T00:00:00.000', 3, 2, 66.66)");
        raw.exec("INSERT INTO documents VALUES (9, 'B', 'B.epub', 'epub', '/b', '2024-01-02T00:00:00.000', "
                 "'2024-01-02T00:00:00.000', NULL, 2, 1, 50.0)");
        raw.exec("INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (5, 0, 'a0'), (5, 1, 'a1'), "
                 "(5, 2, 'a2'), (9, 0, 'b0'), (9, 1, 'b1')");
        raw.exec("PRAGMA user_version = 4");
    }
    // No explicit opening is needed: this first operation opens the file and upgrades it before it
    // reads.
    const QList<Document> documents = await(repository().getAllDocuments());
    ASSERT_EQ(documents.size(), 2);
    const auto a = await(repository().getDocument(5));
    const auto b = await(repository().getDocument(9));
    // Both must be present before they are dereferenced below, so a lost document ends the test
    // here.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->currentChunkIndex, 2);
    EXPECT_EQ(a->progressPercent, 66.66);
    // The character offset did not exist in version four. Old positions therefore begin at the
    // start of their chunk.
    EXPECT_EQ(a->currentCharOffset, 0);
    EXPECT_EQ(b->currentChunkIndex, 1);
    EXPECT_EQ(await(repository().getChunkCount(5)), 3);
    // Documents kept before chapters were are looked at once, when next opened.
    EXPECT_FALSE(await(repository().chaptersLookedFor(5)));
    EXPECT_TRUE(await(repository().chaptersOf(5)).isEmpty());

    // Neither chapter is given an ordinal or a document id. The repository fills them in from the
    // place in the list and the first argument, so the second chapter comes back with ordinal 1
    // and document 5.
    await(repository().replaceChapters(5,
                                       { Chapter { .title = "One", .chunkIndex = 0 },
                                         Chapter { .level = 2, .title = "Two", .chunkIndex = 2, .charOffset = 1 } }));
    // Storing the chapters also marks the document as looked at, so the search is not repeated at
    // the next opening.
    EXPECT_TRUE(await(repository().chaptersLookedFor(5)));
    const QList<Chapter> chapters = await(repository().chaptersOf(5));
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].ordinal, 1);
    EXPECT_EQ(chapters[1].documentId, 5);
    EXPECT_EQ(chapters[1].level, 2);
    EXPECT_EQ(chapters[1].charOffset, 1);

    await(repository().deleteDocument(5));
    RawDb raw(dbPath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
    // Both chapters belonged to document 5, so deleting it must leave the table empty.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM chapters"), 0);
}

TEST_F(DatabaseRepositoryTest, VersionFourGainsPronunciationListsThatGoWithTheirDocument)
{
    {
        RawDb raw(dbPath());
        raw.exec(DocumentsV1);
        raw.exec(ChunksV1);
        raw.exec(SettingsV1);
        raw.exec("ALTER TABLE settings ADD COLUMN font_size REAL NOT NULL DEFAULT 18.0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_enabled INTEGER NOT NULL DEFAULT 0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_minutes INTEGER NOT NULL DEFAULT 15");
        raw.exec("INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled) VALUES (1, "
                 "'en_US-ryan-medium', 1.5, 'dark', 1)");
        // Two documents are needed to see that deleting one takes its own list away and leaves the
        // list of the other.
        for (int id : { 5, 9 })
            raw.exec(QString("INSERT INTO documents VALUES (%1, 'A', 'A.txt', 'txt', '/a', '2024-01-01T00:00:00.000', "
                             "'2024-01-01T00:00:00.000', NULL, 1, 0, 0.0)")
                         .arg(id));
        raw.exec("INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (5, 0, 'Hermione'), (9, 0, 'b')");
        raw.exec("PRAGMA user_version = 4");
    }
    // An empty optional stands for the list that applies to all documents. A list that was never
    // saved reads as empty text and is not an error.
    EXPECT_EQ(await(repository().getPronunciationList(std::nullopt)), "");
    EXPECT_EQ(await(repository().getPronunciationList(5)), "");
    EXPECT_EQ(await(repository().getSettings()).selectedVoice, "en_US-ryan-medium");

    const QString global = "# Quillwave pronunciations\nword \"LV\" say \"level\"\n";
    await(repository().savePronunciationList(std::nullopt, global));
    await(repository().savePronunciationList(5, "a"));
    // A second save replaces the first, so document 5 reads back "b" and neither "a" nor both.
    await(repository().savePronunciationList(5, "b"));
    await(repository().savePronunciationList(9, "nine"));
    await(repository().savePronunciationList(std::nullopt, global + "word \"x\" skip\n"));
    EXPECT_EQ(await(repository().getPronunciationList(std::nullopt)), global + "word \"x\" skip\n");
    EXPECT_EQ(await(repository().getPronunciationList(5)), "b");
    EXPECT_EQ(await(repository().getPronunciationList(9)), "nine");

    await(repository().deleteDocument(5));
    RawDb raw(dbPath());
    EXPECT_EQ(raw.integer("PRAGMA user_version"), DatabaseRepository::SchemaVersion);
    // Five saves leave two rows: the global list, saved twice, must still be one row, and the list
    // of document 5 went with its document.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pronunciation_lists"), 2) << "one global, one of document 9";
    EXPECT_EQ(await(repository().getPronunciationList(5)), "");
    EXPECT_EQ(await(repository().getChunksForDocument(9)).size(), 1);
}

TEST_F(DatabaseRepositoryTest, VersionFourGainsLanguagesThatStayUnknownUntilFound)
{
    {
        RawDb raw(dbPath());
        raw.exec(DocumentsV1);
        raw.exec(ChunksV1);
        raw.exec(SettingsV1);
        raw.exec("ALTER TABLE settings ADD COLUMN font_size REAL NOT NULL DEFAULT 18.0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_enabled INTEGER NOT NULL DEFAULT 0");
        raw.exec("ALTER TABLE settings ADD COLUMN sleep_timer_minutes INTEGER NOT NULL DEFAULT 15");
        raw.exec("INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled) VALUES (1, "
                 "'en_US-amy-medium', 1.0, 'light', 1)");
        raw.exec("INSERT INTO documents VALUES (5, 'A', 'A.txt', 'txt', '/a', '2024-01-01T00:00:00.000', "
                 "'2024-01-01T00:00:00.000', NULL, 2, 1, 50.0)");
        raw.exec("INSERT INTO text_chunks (document_id, chunk_index, text) VALUES (5, 0, 'a0'), (5, 1, 'a1')");
        raw.exec("PRAGMA user_version = 4");
    }
    const auto before = await(repository().getDocument(5));
    ASSERT_TRUE(before);
    // An unknown language is an empty optional for a document but an empty string for a chunk, so
    // the two need different checks.
    EXPECT_EQ(before->language, std::nullopt);
    EXPECT_EQ(before->currentChunkIndex, 1);
    auto chunks = await(repository().getChunksForDocument(5));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_TRUE(chunks[0].language.isEmpty());

    // Found once, then kept: chunk by chunk, and the document's main language.
    await(repository().setLanguages(5, "de", { "de", "fr" }));
    EXPECT_EQ(await(repository().getDocument(5))->language, "de");
    chunks = await(repository().getChunksForDocument(5));
    EXPECT_EQ(chunks[0].language, "de");
    EXPECT_EQ(chunks[1].language, "fr");
    EXPECT_EQ(chunks[1].text, "a1");

    // A new document stores its languages with it.
    Document document = *before;
    // The copy still carries id 5. Clearing it makes the insertion create a new document and not
    // collide with the existing one.
    document.id.reset();
    document.language = "fr";
    TextChunk chunk;
    chunk.text = "Bonjour.";
    chunk.language = "fr";
    // The chunk names no document of its own. It is found under the returned id afterwards, so the
    // insertion has to link the two.
    const qint64 id = await(repository().insertDocumentWithChunks(document, { chunk }));
    EXPECT_EQ(await(repository().getDocument(id))->language, "fr");
    EXPECT_EQ(await(repository().getChunksForDocument(id)).first().language, "fr");
}

TEST_F(DatabaseRepositoryTest, FileThatIsNotADatabaseFailsInitialisationAndCanBeRetried)
{
    // The repository has not run yet and QFile does not create folders, so the folder has to exist
    // before the file is opened for writing.
    QDir().mkpath(folders.databasesFolder());
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes lack the header of an SQLite file. SQLite reads a file when it is first used,
        // so the error can come from a later step than the opening call.
        file.write(QByteArray(4096, 'x'));
    }
    try {
        await(repository().database());
        // Reaching this line means that no exception was thrown; a plain return from the await
        // must count as a failure.
        FAIL() << "opened a file that is not a database";
    } catch (const DatabaseInitializationException &e) {
        EXPECT_EQ(e.message(), "Failed to initialize database. The database could not be prepared.");
        ASSERT_TRUE(e.cause().has_value());
        EXPECT_TRUE(e.cause()->startsWith("SqliteException: ")) << e.cause()->toStdString();
    }
    // Every operation opens first, so it fails the same way.
    EXPECT_TRUE(awaitFailure(repository().getAllDocuments()).startsWith("DatabaseInitializationException: "));

    // The same repository object is used again: a failed opening must not be remembered, so that
    // it works once the bad file is gone.
    QFile::remove(dbPath());
    await(repository().database());
    EXPECT_EQ(await(repository().getSettings()).theme, "light");
}

TEST_F(DatabaseRepositoryTest, WriteThatFailsOnceSucceedsOnTheSecondAttempt)
{
    QStringList attempts;
    // The hook is called with the text of the operation and the number of the attempt, counted
    // from 1. Throwing from it stands for a write that fails.
    repository().setWriteFaultHook([&](const QString &text, int attempt) {
        attempts << QStringLiteral("%1#%2").arg(text).arg(attempt);
        if (attempt == 1)
            throw Exception("transient");
    });
    const AppSettings dark = AppSettings().copyWith({ .theme = "dark" });
    await(repository().updateSettings(dark));
    // There are exactly two entries: the failure leads to one more attempt, and the success ends
    // the series.
    EXPECT_EQ(attempts, QStringList({ "update settings#1", "update settings#2" }));
    EXPECT_EQ(await(repository().getSettings()).theme, "dark");
}

TEST_F(DatabaseRepositoryTest, WriteThatFailsTwiceGivesDatabaseWriteExceptionWithTheOperationText)
{
    // Both attempts throw, each with its own number, so the "attempt 2" in the expected messages
    // shows that the cause comes from the last failure.
    repository().setWriteFaultHook(
        [](const QString &, int attempt) { throw Exception(QStringLiteral("attempt %1").arg(attempt)); });
    struct Case
    {
        // A function is stored and not a running task, so each write starts when its turn in the
        // loop comes.
        std::function<QCoro::Task<>()> write;
        QString operationText;
    };
    const Case cases[] = {
        { [&] { return repository().updateSettings(AppSettings()); }, "update settings" },
        { [&] { return repository().deleteDocument(12); }, "delete document id=12" },
        { [&] { return repository().insertChunks(makeChunks(1, 3)); }, "insert 3 text chunks" },
        { [&] { return repository().clearAllAudioPaths(); }, "clear all audio paths" },
        { [&] { return repository().updateChunkAudioPath(8); }, "update chunk audio path for chunk id=8" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(awaitFailure(c.write()),
                  "DatabaseWriteException: Write operation failed: " + c.operationText
                      + ". This may be caused by insufficient storage space on your device. (caused by: Exception: "
                        "attempt 2)");
    }
    // This one stands outside the table because its task yields the new id, while the table holds
    // tasks without a result. It also shows that the title appears in quotes.
    EXPECT_EQ(awaitFailure(repository().insertDocument(makeDocument("Quoted", today))),
              "DatabaseWriteException: Write operation failed: insert document \"Quoted\". This may be caused by "
              "insufficient storage space on your device. (caused by: Exception: attempt 2)");
}

TEST_F(DatabaseRepositoryTest, FailedChunkBatchLeavesNoChunkBehind)
{
    const qint64 id = await(repository().insertDocument(makeDocument("Book", today, 10)));
    {
        // A real SQLite failure in the middle of the batch, on both attempts.
        RawDb raw(dbPath());
        // The trigger is stored in the database file, so it also acts on the repository's
        // connection. RAISE(ABORT) undoes just the failing statement: chunks 0 to 4 have been
        // inserted by then and vanish only if the whole batch is one transaction.
        raw.exec("CREATE TRIGGER fail_sixth BEFORE INSERT ON text_chunks WHEN NEW.chunk_index = 5 "
                 "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }
    const QString failure = awaitFailure(repository().insertChunks(makeChunks(id, 10)));
    EXPECT_TRUE(failure.startsWith("DatabaseWriteException: Write operation failed: insert 10 text chunks."))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains("disk is full")) << failure.toStdString();
    // Zero shows that the batch was rolled back; without a transaction the five earlier chunks
    // would still be there.
    EXPECT_EQ(await(repository().getChunkCount(id)), 0);

    // The batch is rebuilt for the second attempt: one transient failure still stores everything once.
    RawDb(dbPath()).exec("DROP TRIGGER fail_sixth");
    repository().setWriteFaultHook([](const QString &, int attempt) {
        if (attempt == 1)
            throw Exception("transient");
    });
    await(repository().insertChunks(makeChunks(id, 10)));
    // Ten and not more: the failed first attempt must not leave rows that the second would add to
    // or collide with.
    EXPECT_EQ(await(repository().getChunkCount(id)), 10);
}

TEST_F(DatabaseRepositoryTest, LibraryOrderReadFirstMostRecentThenNewestImports)
{
    // With today at 14 December, these are 7 and 13 December.
    const LocalDateTime lastWeek = today.addDays(-7), yesterday = today.addDays(-1);
    // The import dates run against the reading dates: this book came in on 7 November, the one
    // read yesterday already on 8 October. Sorting by import date would therefore give the wrong
    // order.
    const qint64 readLastWeek
        = await(repository().insertDocument(makeDocument("read last week", lastWeek.addDays(-30), 4)));
    const qint64 readYesterday
        = await(repository().insertDocument(makeDocument("read yesterday", lastWeek.addDays(-60), 4)));
    await(repository().insertDocument(makeDocument("never read, old", lastWeek)));
    await(repository().insertDocument(makeDocument("never read, today", today)));

    LocalDateTime clockValue = lastWeek;
    // The clock reads the variable by reference, so assigning a new value below moves the time for
    // the next saved position.
    repository().setClock([&] { return clockValue; });
    await(repository().saveReadingPosition(readLastWeek, 1));
    clockValue = yesterday;
    await(repository().saveReadingPosition(readYesterday, 1));

    QStringList titles;
    for (const Document &d : await(repository().getAllDocuments()))
        titles << d.title;
    // Books that were opened come first, the latest reading on top. Those never opened follow,
    // with the newest import first.
    EXPECT_EQ(titles, QStringList({ "read yesterday", "read last week", "never read, today", "never read, old" }));
}

TEST_F(DatabaseRepositoryTest, ChunkWindowsCountsAndSingleChunks)
{
    const qint64 id = await(repository().insertDocument(makeDocument("Long", today, 100)));
    const qint64 empty = await(repository().insertDocument(makeDocument("Empty", today)));
    QList<TextChunk> chunks = makeChunks(id, 100);
    std::reverse(chunks.begin(), chunks.end()); // the order of storing must not matter
    await(repository().insertChunks(chunks));

    // The second argument is the size of the window and the third its start, so 20 and 40 give
    // chunks 40 to 59.
    const QList<TextChunk> window = await(repository().getChunksForDocument(id, 20, 40));
    ASSERT_EQ(window.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(window[i].chunkIndex, 40 + i);
    // Without a window all chunks are returned, in index order, although they were stored from 99
    // down to 0.
    const QList<TextChunk> all = await(repository().getChunksForDocument(id));
    ASSERT_EQ(all.size(), 100);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto &a, const auto &b) { return a.chunkIndex < b.chunkIndex; }));

    EXPECT_EQ(await(repository().getChunkCount(id)), 100);
    EXPECT_EQ(await(repository().getChunkCount(empty)), 0);
    EXPECT_EQ(await(repository().getChunk(id, 99))->text, "Chunk 99.");
    // Indexes begin at 0, so 100 is the first one past the end. A missing chunk or document gives
    // an empty optional and not an exception.
    EXPECT_FALSE(await(repository().getChunk(id, 100)).has_value());
    EXPECT_FALSE(await(repository().getDocument(4242)).has_value());
}

TEST_F(DatabaseRepositoryTest, SavingReadingPositionComputesProgressAndStampsTimes)
{
    const qint64 ten = await(repository().insertDocument(makeDocument("Ten", today, 10)));
    const qint64 none = await(repository().insertDocument(makeDocument("None", today, 0)));
    // The last argument gives the stamp a fraction of a second. The comparisons below need it back
    // unchanged, so storing whole seconds would not be enough.
    const LocalDateTime stamp(QDate(2026, 12, 15), 8, 30, 0, 123456);
    repository().setClock([&] { return stamp; });

    await(repository().saveReadingPosition(ten, 9));
    const Document d = *await(repository().getDocument(ten));
    EXPECT_EQ(d.currentChunkIndex, 9);
    // The progress is the index divided by the total: 9 of 10 gives 90.0, so the start of the last
    // chunk is not yet 100 percent.
    EXPECT_DOUBLE_EQ(d.progressPercent, 90.0);
    EXPECT_EQ(d.lastOpenedAt, stamp);
    EXPECT_EQ(d.updatedAt, stamp);
    EXPECT_EQ(d.title, "Ten");

    await(repository().saveReadingPosition(none, 3));
    // With a total of 0 there is nothing to divide by, and the progress stays at 0.0.
    EXPECT_EQ(await(repository().getDocument(none))->progressPercent, 0.0);

    int writes = 0;
    // This hook does not throw; it counts the attempts to write, so it can prove that no write was
    // started.
    repository().setWriteFaultHook([&](const QString &, int) { ++writes; });
    await(repository().saveReadingPosition(4242, 1)); // a missing document: nothing written, no error
    EXPECT_EQ(writes, 0);
}

TEST_F(DatabaseRepositoryTest, UpdateAndDeleteDocuments)
{
    const qint64 id = await(repository().insertDocument(makeDocument("Draft", today, 2)));
    await(repository().insertChunks(makeChunks(id, 2)));
    Document d = *await(repository().getDocument(id));
    // The changed copy keeps the id of the stored document, and that decides which row is updated.
    await(repository().updateDocument(d.copyWith("Final", today.addDays(1))));
    EXPECT_EQ(await(repository().getDocument(id))->title, "Final");
    EXPECT_EQ(await(repository().getDocument(id))->updatedAt, today.addDays(1));

    await(repository().deleteDocument(id));
    EXPECT_FALSE(await(repository().getDocument(id)).has_value());
    EXPECT_EQ(await(repository().getChunkCount(id)), 0);
}

TEST_F(DatabaseRepositoryTest, AudioPathsAreCleared)
{
    const qint64 id = await(repository().insertDocument(makeDocument("Audio", today, 2)));
    QList<TextChunk> chunks = makeChunks(id, 2);
    chunks[0].audioCachePath = "/cache/0.wav";
    chunks[1].audioCachePath = "/cache/1.wav";
    await(repository().insertChunks(chunks));
    const TextChunk first = *await(repository().getChunk(id, 0));
    // Called without a path, this clears the stored one. It takes the row id and not the chunk
    // index, which is why the chunk is read back first.
    await(repository().updateChunkAudioPath(*first.id));
    EXPECT_FALSE(await(repository().getChunk(id, 0))->audioCachePath.has_value());
    // Clearing one chunk must leave the path of its neighbour alone; the call after this one
    // clears the rest.
    EXPECT_EQ(await(repository().getChunk(id, 1))->audioCachePath, "/cache/1.wav");
    await(repository().clearAllAudioPaths());
    EXPECT_FALSE(await(repository().getChunk(id, 1))->audioCachePath.has_value());
}

TEST_F(DatabaseRepositoryTest, DeletedSettingsRowIsInsertedAgainWithDefaults)
{
    // Both values differ from the defaults, so getting the defaults back later proves that the row
    // was made anew.
    await(repository().updateSettings(AppSettings().copyWith({ .theme = "dark", .fontSize = 24.0 })));
    // The temporary connection closes at the end of the statement, before the repository reads
    // again.
    RawDb(dbPath()).exec("DELETE FROM settings");
    const AppSettings s = await(repository().getSettings());
    EXPECT_EQ(s.theme, "light");
    EXPECT_EQ(s.fontSize, 18.0);
    // Reading the settings has to write the row back as well; returning defaults from memory would
    // leave this count at 0.
    EXPECT_EQ(RawDb(dbPath()).integer("SELECT COUNT(*) FROM settings WHERE id = 1"), 1);
}
