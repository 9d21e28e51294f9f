// SPDX-License-Identifier: GPL-3.0-or-later
// The database under the faults a user's machine makes: a write that fails for a named reason, a
// lock held by another program, pages overwritten on disk. Each case checks that what was stored
// survives and that the message is the plain one.
#include "models/storage_exceptions.h"
#include "storage/database_backups.h"
#include "storage/database_recovery.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A fixed moment for the import and update times and for the rename below, so that stored rows do
// not depend on when the tests run.
const LocalDateTime Today(QDate(2026, 12, 14), 9, 30, 0);

// The text can be worked out again from the document number and the index, so a test can tell
// whether a passage read back is the right one. "Document 1, passage 7. " is 23 characters, 460
// after repeating; 120 passages come to 57,800 characters, at least 14 pages of 4096 bytes per
// document.
QString chunkText(int document, int index)
{
    // Long enough that one document's chunks fill many pages.
    return QStringLiteral("Document %1, passage %2. ").arg(document).arg(index).repeated(20);
}

// No id is set: the tests use the one that insertDocumentWithChunks returns. The chunk count is
// stored as given, so it has to agree with the length of the list from makeChunks. The copy is
// only a path here; the tests outside the damage fixture name files that they never create.
Document makeDocument(const QString &title, qint64 totalChunks, const QString &copy)
{
    return Document { .title = title,
                      .originalFileName = title + ".txt",
                      .fileType = FileType::txt,
                      .localFilePath = copy,
                      .importedAt = Today,
                      .updatedAt = Today,
                      .totalChunks = totalChunks };
}

// Numbers the passages from 0 without gaps, the same numbering that the recovery test expects to
// find again after some of them are lost.
QList<TextChunk> makeChunks(int document, int count)
{
    QList<TextChunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append(TextChunk { .chunkIndex = i, .text = chunkText(document, i) });
    return chunks;
}

// What an operation's failure tells the user, and what it tells the log.
struct Shown
{
    // What the person reading would see, tested for technical fragments by expectPlain.
    QString user;
    // The full text for the log, where the wording of the simulated fault has to survive.
    QString technical;
    StorageProblem problem = StorageProblem::Unknown;
};

// Runs the task to its end and turns whatever it throws into the three views above. A task that
// succeeds is recorded as a failure without stopping the test, and the empty result then also
// fails the caller's check of the message. Any value the task returns is dropped.
template<typename T> Shown failureOf(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return { userTextOf(e), textOf(e), storageProblemOf(e) };
    }
    ADD_FAILURE() << "expected the operation to fail";
    return {};
}

// The match is case-sensitive, so the ordinary word "update" passes while a piece of SQL does not.
// The simulated faults read "simulated (code 13) while executing: UPDATE x", which holds two of
// these fragments, so showing that text to the user would be caught here.
void expectPlain(const QString &text)
{
    for (const char *technical : { "Exception", "UPDATE ", "INSERT ", "SELECT ", "code ", "(caused by" })
        EXPECT_FALSE(text.contains(QLatin1String(technical))) << text.toStdString();
}

// Another program with the database open, holding an exclusive lock until released.
class LockingProgram
{
public:
    // Needs the sqlite3 command-line shell on the path. The shell runs its input in order, so the
    // word from the SELECT can only appear after BEGIN EXCLUSIVE has been run; waiting for it
    // keeps a test from racing ahead of the lock.
    explicit LockingProgram(const QString &databasePath)
    {
        _process.start(QStringLiteral("sqlite3"), { databasePath });
        _process.waitForStarted();
        _process.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        waitUntil([this] { return _process.readAllStandardOutput().contains("locked"); }, 10000);
    }
    ~LockingProgram() { release(); }
    // May be called twice: a test can let go early, and the destructor calls again and finds the
    // process no longer running. The COMMIT gives up the lock; closing the input as well as
    // sending .quit lets the shell end, with up to five seconds allowed for it.
    void release()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.write("COMMIT;\n.quit\n");
        _process.closeWriteChannel();
        _process.waitForFinished(5000);
    }

private:
    QProcess _process;
};

// The library every damage case starts from: three documents with their copies and cached audio,
// settings that differ from the defaults, and a backup made while it was whole.
class DamagedLibraryTest : public ::testing::Test
{
protected:
    // Has to stay above 100, the reading position that SetUp stores, and large enough for the
    // passages to fill more than the 20 leaf pages one test asks for.
    static constexpr int ChunksEach = 120;

    // The repository is local, so it is gone before a test overwrites pages behind its back. The
    // order matters too: the backup comes last, after the integrity check, so that it holds the
    // complete library and its settings.
    void SetUp() override
    {
        imports = QDir(folders.dataFolder()).filePath("imports");
        QDir().mkpath(imports);
        DatabaseRepository repository(folders.databasesFolder());
        for (int d = 1; d <= 3; ++d) {
            // Both places take the number: for 2 the name is 1700000000002_book2.txt. The stored
            // title is "Book 2" with a space, so a recovered title of "book2" can only have come
            // from this file name.
            const QString copy = QDir(imports).filePath(QStringLiteral("170000000000%1_book%1.txt").arg(d));
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's book");
            ids << await(repository.insertDocumentWithChunks(
                makeDocument(QStringLiteral("Book %1").arg(d), ChunksEach, copy), makeChunks(d, ChunksEach)));
            await(repository.saveReadingPosition(ids.last(), 100));
            const QString audio
                = QDir(folders.cacheFolder()).filePath(QStringLiteral("audio_cache/%1").arg(ids.last()));
            QDir().mkpath(audio);
            // An empty file is enough, because the tests compare which files exist and not what is
            // in them.
            QFile(QDir(audio).filePath("chunk_0_1.0x_en_US-amy-medium.wav")).open(QIODevice::WriteOnly);
        }
        AppSettings settings;
        // A new library reports a speed of 1.0, so reading 1.5 after a recovery shows that the
        // stored row came through and was not replaced by defaults.
        settings.speechRate = 1.5;
        settings.selectedVoice = "en_US-joe-medium";
        await(repository.updateSettings(settings));
        ASSERT_TRUE(await(repository.checkIntegrity()).isEmpty());
        // The time is passed in instead of taken from the clock, and the restore test expects to
        // read exactly this moment back from the list of backups.
        backup = await(repository.backUpIfDue(QDateTime(QDate(2026, 12, 13), QTime(8, 0))));
        ASSERT_TRUE(backup.has_value());
    }

    QString databasePath() const { return QDir(folders.databasesFolder()).filePath("quillwave.db"); }

    // The page numbers of a table's or an index's pages, from SQLite's own page statistics.
    QList<qint64> pagesOf(const QString &name, const QString &pageType)
    {
        // A separate read-only connection, so looking up pages cannot change the file. dbstat
        // exists only in an SQLite built with it; without it the statement stays null, stepping it
        // yields no row and the list is empty. The callers therefore assert on the size before
        // they pick a page.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno", -1,
                           &statement, nullptr);
        const QByteArray nameUtf8 = name.toUtf8(), typeUtf8 = pageType.toUtf8();
        sqlite3_bind_text(statement, 1, nameUtf8.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, typeUtf8.constData(), -1, SQLITE_TRANSIENT);
        QList<qint64> pages;
        while (sqlite3_step(statement) == SQLITE_ROW)
            pages << sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return pages;
    }

    // SQLite counts pages from 1, so page 5 starts at byte 16384. Page 1 begins with the 100-byte
    // file header, which is left alone: the file still passes for a database while the schema
    // behind it is destroyed, and only 3996 bytes are written. The arithmetic holds for 4096-byte
    // pages.
    void overwritePage(qint64 page)
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((page - 1) * 4096 + (page == 1 ? 100 : 0)));
        file.write(QByteArray(4096 - (page == 1 ? 100 : 0), '\x5a'));
    }

    // Looks directly in both folders and one level below, which is where SetUp puts the cached
    // audio. The list is sorted so that one taken before a recovery can be compared with one taken
    // after it.
    QStringList everyUserFile() const
    {
        QStringList files;
        for (const QString &folder : { imports, QDir(folders.cacheFolder()).filePath("audio_cache") }) {
            QDir dir(folder);
            for (const QFileInfo &info : dir.entryInfoList(QDir::Files))
                files << info.filePath();
            for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QString &name : QDir(dir.filePath(sub)).entryList(QDir::Files))
                    files << dir.filePath(sub + "/" + name);
        }
        files.sort();
        return files;
    }

    // A folder that does not exist lists as empty, so this is also the check that nothing has been
    // moved aside yet.
    QStringList damagedCopies() const
    {
        return QDir(QDir(folders.databasesFolder()).filePath("damaged")).entryList({ "*.db" }, QDir::Files);
    }

    TempKnownFolders folders;
    QString imports;
    // Kept in the order of insertion: the position of an id plus 1 is the number used in that
    // document's title, text and copy. An id that is not in the list gives -1, and so 0, which no
    // document has.
    QList<qint64> ids;
    // SetUp asserts that it holds a value, so the tests may dereference it without asking.
    std::optional<QString> backup;
};

} // namespace

// Each case stores a document, makes every kind of write below fail with one SQLite error, then
// lifts the fault and reads the document back through the same repository. That shows both that
// the stored values survived and that the repository is still usable after the failures.
TEST(StorageFaults, WritesThatFailForANamedReasonSayWhatToDoAndLoseNothing)
{
    struct Case
    {
        const char *name;
        int code;
        // Separates cases that share an SQLite code: SQLITE_IOERR_WRITE means a full disk with
        // EFBIG but a read-only one with EROFS. Zero where the code alone decides.
        int systemErrno;
        StorageProblem problem;
        // Only the start of the message is compared, so advice that follows it can be reworded
        // without touching this table.
        const char *shown;
    } cases[] = {
        { "disk full", SQLITE_FULL, 0, StorageProblem::Full, "The disk that holds the library is full" },
        { "file size limit", SQLITE_IOERR_WRITE, EFBIG, StorageProblem::Full,
          "The disk that holds the library is full" },
        { "read-only file", SQLITE_READONLY, 0, StorageProblem::ReadOnly, "The library cannot be written to" },
        { "read-only disk", SQLITE_IOERR_WRITE, EROFS, StorageProblem::ReadOnly, "The library cannot be written to" },
        { "locked", SQLITE_BUSY, 0, StorageProblem::InUse, "The library is in use by another program" },
        { "damaged", SQLITE_CORRUPT, 0, StorageProblem::Damaged, "The library's database is damaged" },
        { "other", SQLITE_IOERR, 0, StorageProblem::Unknown, "Write operation failed: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempKnownFolders folders;
        DatabaseRepository repository(folders.databasesFolder());
        const qint64 stored
            = await(repository.insertDocumentWithChunks(makeDocument("Kept", 3, "/imports/k.txt"), makeChunks(1, 3)));
        await(repository.saveReadingPosition(stored, 2));
        const Document before = *await(repository.getDocument(stored));

        repository.setWriteFaultHook([&c](const QString &operation, int) {
            throw SqliteException(QStringLiteral("simulated (code %1) while executing: UPDATE x").arg(c.code), c.code,
                                  c.systemErrno);
        });
        // The operations run one after another, in this order. Had any of the first three gone
        // through, it would show in the checks below: a position of 0 instead of 2, the title
        // "Renamed", or a second document.
        const Shown shown[] = {
            failureOf(repository.saveReadingPosition(stored, 0)),
            failureOf(repository.updateDocument(before.copyWith("Renamed", Today))),
            failureOf(repository.insertDocumentWithChunks(makeDocument("New", 2, "/imports/n.txt"), makeChunks(2, 2))),
            failureOf(repository.updateSettings(AppSettings {})),
        };
        for (const Shown &s : shown) {
            EXPECT_EQ(s.problem, c.problem);
            EXPECT_TRUE(s.user.startsWith(QLatin1String(c.shown))) << s.user.toStdString();
            expectPlain(s.user);
            EXPECT_TRUE(s.technical.contains("simulated")) << "the log keeps the technical text";
        }

        repository.setWriteFaultHook({});
        EXPECT_EQ(await(repository.getAllDocuments()).size(), 1);
        const Document after = *await(repository.getDocument(stored));
        EXPECT_EQ(after.title, "Kept");
        EXPECT_EQ(after.currentChunkIndex, 2);
        EXPECT_EQ(await(repository.getChunkCount(stored)), 3);
    }
}

TEST(StorageFaults, ALockHeldForAMomentIsWaitedFor)
{
    TempKnownFolders folders;
    DatabaseRepository repository(folders.databasesFolder());
    const qint64 id
        = await(repository.insertDocumentWithChunks(makeDocument("Book", 2, "/imports/b.txt"), makeChunks(1, 2)));

    LockingProgram other(repository.databasePath());
    // The timer fires only from this thread's event loop, so the release depends on the await
    // below keeping that loop running while the write waits for the lock.
    QTimer::singleShot(1000, [&other] { other.release(); });
    // Without a busy time-out this failed at once.
    await(repository.saveReadingPosition(id, 1));
    const qint64 second
        = await(repository.insertDocumentWithChunks(makeDocument("Second", 2, "/imports/s.txt"), makeChunks(2, 2)));
    EXPECT_EQ(await(repository.getDocument(id))->currentChunkIndex, 1);
    EXPECT_EQ(await(repository.getChunkCount(second)), 2);
}

TEST(StorageFaults, ALockHeldForGoodIsReportedAsInUseAndNothingIsLost)
{
    TempKnownFolders folders;
    qint64 id = 0;
    {
        DatabaseRepository repository(folders.databasesFolder());
        id = await(repository.insertDocumentWithChunks(makeDocument("Book", 2, "/imports/b.txt"), makeChunks(1, 2)));
    }
    DatabaseRepository running(folders.databasesFolder());
    // Opens the connection before the lock is taken. Without this the first write would also have
    // to open the database, and the test would be looking at a failed start instead of a refused
    // write.
    await(running.database());
    {
        LockingProgram other(running.databasePath());

        const Shown write = failureOf(running.saveReadingPosition(id, 1));
        EXPECT_EQ(write.problem, StorageProblem::InUse);
        EXPECT_TRUE(write.user.startsWith("The library is in use by another program")) << write.user.toStdString();
        expectPlain(write.user);

        // A start while it is held: told apart from a broken database.
        DatabaseRepository starting(folders.databasesFolder());
        // Opening reports its own exception type, which carries the problem as a value; any other
        // exception would leave the test and fail it.
        try {
            await(starting.database());
            ADD_FAILURE() << "the start did not notice the lock";
        } catch (const DatabaseInitializationException &e) {
            EXPECT_EQ(e.problem(), StorageProblem::InUse);
        }
    }
    // The end of the block destroyed the locking program and so released its lock. The connection
    // that was refused must now be able to write without being reopened.
    await(running.saveReadingPosition(id, 1));
    EXPECT_EQ(await(running.getDocument(id))->currentChunkIndex, 1);
    EXPECT_EQ(await(running.getChunkCount(id)), 2);
}

TEST(StorageFaults, TwoConnectionsPreparingANewLibraryAtOnceBothOpenIt)
{
    TempKnownFolders folders;
    // Whether the two openings collide is a matter of timing, so it is tried several times, each
    // on a new file. The repositories of one round are destroyed before the next removes the file.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(QDir(folders.databasesFolder()).filePath("quillwave.db"));
        DatabaseRepository first(folders.databasesFolder());
        DatabaseRepository second(folders.databasesFolder());
        // Both threads open at the same moment; one prepares the file, the other waits for it.
        auto a = first.database();
        // Both calls are made before either is awaited. Awaiting the first one straight away would
        // let it finish preparing the file, and the two would no longer meet.
        auto b = second.database();
        await(std::move(a));
        await(std::move(b));
        EXPECT_EQ(await(second.getSettings()).speechRate, 1.0);
    }
}

TEST_F(DamagedLibraryTest, TheCheckFindsADamagedChunkPageAndRecoveryKeepsEverythingReadable)
{
    // Three documents of 57,800 characters need at least 42 pages of 4096 bytes, so a shortfall
    // here means that the layout or the page lookup has changed.
    const QList<qint64> leaves = pagesOf("text_chunks", "leaf");
    ASSERT_GT(leaves.size(), 20);
    const QStringList filesBefore = everyUserFile();
    // A leaf from the middle of the table, so that passages are lost while the table's inner pages
    // stay intact.
    overwritePage(leaves.at(leaves.size() / 2));

    {
        DatabaseRepository repository(folders.databasesFolder());
        EXPECT_FALSE(await(repository.checkIntegrity()).isEmpty());
    }

    const DatabaseRecovery::Report report = DatabaseRecovery(folders.databasesFolder()).recover();
    EXPECT_EQ(report.documents, 3);
    EXPECT_EQ(report.lostDocuments, 0);
    EXPECT_EQ(report.shortDocuments, 1);
    // A passage takes 460 to 500 characters, so a leaf page holds about eight. The bounds allow
    // for 1 to 39 lost passages out of 360 and do not tie the test to the exact number.
    EXPECT_LT(report.chunks, 3 * ChunksEach);
    EXPECT_GT(report.chunks, 3 * ChunksEach - 40);
    EXPECT_EQ(damagedCopies().size(), 1) << "the damaged file is kept";
    EXPECT_EQ(everyUserFile(), filesBefore) << "no copy or audio is removed";

    DatabaseRepository repository(folders.databasesFolder());
    EXPECT_TRUE(await(repository.checkIntegrity()).isEmpty());
    EXPECT_EQ(await(repository.getSettings()).speechRate, 1.5);
    const QList<Document> documents = await(repository.getAllDocuments());
    ASSERT_EQ(documents.size(), 3);
    int kept = 0;
    for (const Document &document : documents) {
        SCOPED_TRACE(document.title.toStdString());
        const QList<TextChunk> chunks = await(repository.getChunksForDocument(*document.id));
        ASSERT_EQ(chunks.size(), document.totalChunks);
        for (int i = 0; i < chunks.size(); ++i)
            EXPECT_EQ(chunks.at(i).chunkIndex, i) << "chunks are numbered without gaps";
        EXPECT_LT(document.currentChunkIndex, document.totalChunks);
        EXPECT_TRUE(QFile::exists(document.localFilePath));
        // The id tells the two outcomes apart: an undamaged document keeps its id together with
        // its position and text, while a shortened one is stored as a new document.
        if (ids.contains(*document.id)) {
            ++kept;
            EXPECT_EQ(document.totalChunks, ChunksEach);
            EXPECT_EQ(document.currentChunkIndex, 100);
            EXPECT_EQ(chunks.at(7).text, chunkText(ids.indexOf(*document.id) + 1, 7));
        } else {
            // Lost some passages: a new id, so the cached audio of the old numbering is never played.
            EXPECT_GT(*document.id, ids.last());
            EXPECT_LT(document.totalChunks, ChunksEach);
        }
    }
    EXPECT_EQ(kept, 2);

    // Ids are never handed out again: the next import does not inherit anyone's cached audio.
    const qint64 next
        = await(repository.insertDocumentWithChunks(makeDocument("Next", 1, "/imports/n.txt"), makeChunks(9, 1)));
    for (const Document &document : documents)
        EXPECT_GT(next, *document.id);
}

TEST_F(DamagedLibraryTest, ADamagedDocumentsPageKeepsEveryReadablePassageUnderItsCopysName)
{
    // The documents table of a small library is one page: damaged, every row is lost while all
    // the passages can still be read.
    const QList<qint64> documentPages = pagesOf("documents", "leaf");
    // With a second leaf page some rows would survive the damage and keep their stored titles, and
    // the expectations below would no longer hold.
    ASSERT_EQ(documentPages.size(), 1);
    overwritePage(documentPages.first());
    const QStringList filesBefore = everyUserFile();

    // The folder of copies is passed in because, with the rows gone, file names are the only
    // source left for the titles. The recovery test above leaves it out, as its document rows are
    // still readable.
    const DatabaseRecovery::Report report = DatabaseRecovery(folders.databasesFolder(), imports).recover();

    EXPECT_EQ(report.documents, 3);
    EXPECT_EQ(report.chunks, 3 * ChunksEach);
    EXPECT_EQ(report.lostDocuments, 0);
    EXPECT_EQ(report.rebuiltTitles, (QStringList { "book1", "book2", "book3" }));
    // Every recovered document had its title rebuilt, so the two lists are the same; none kept the
    // title from the lost rows.
    EXPECT_EQ(report.recoveredTitles, report.rebuiltTitles);
    EXPECT_TRUE(report.lostTitles.isEmpty());
    EXPECT_EQ(everyUserFile(), filesBefore) << "no copy or audio is removed";

    DatabaseRepository repository(folders.databasesFolder());
    EXPECT_TRUE(await(repository.checkIntegrity()).isEmpty());
    const QList<Document> documents = await(repository.getAllDocuments());
    ASSERT_EQ(documents.size(), 3);
    for (const Document &document : documents) {
        SCOPED_TRACE(document.title.toStdString());
        // Each comes back whole under its own id, with the copy it was imported from.
        const int d = int(ids.indexOf(*document.id)) + 1;
        // An id that SetUp did not create gives 0 here and stops the test before a wrong number is
        // used to build the expected names.
        ASSERT_GT(d, 0);
        EXPECT_EQ(document.title, QStringLiteral("book%1").arg(d));
        EXPECT_EQ(document.localFilePath, QDir(imports).filePath(QStringLiteral("170000000000%1_book%1.txt").arg(d)));
        EXPECT_EQ(document.fileType, FileType::txt);
        EXPECT_EQ(document.totalChunks, ChunksEach);
        const QList<TextChunk> chunks = await(repository.getChunksForDocument(*document.id));
        ASSERT_EQ(chunks.size(), ChunksEach);
        EXPECT_EQ(chunks.at(7).text, chunkText(d, 7));
    }
}

TEST_F(DamagedLibraryTest, RestoringTheBackupBringsBackTheLibraryAndKeepsTheDamagedFile)
{
    const QList<qint64> documentPages = pagesOf("documents", "leaf");
    ASSERT_FALSE(documentPages.isEmpty());
    overwritePage(documentPages.first());
    {
        DatabaseRepository repository(folders.databasesFolder());
        EXPECT_FALSE(await(repository.checkIntegrity()).isEmpty()) << "a damaged documents table is not an empty one";
    }
    const QStringList filesBefore = everyUserFile();

    const QList<DatabaseBackups::Backup> backups = DatabaseBackups::list(folders.databasesFolder());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(backups.first().madeAt, QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
    DatabaseRecovery(folders.databasesFolder()).restore(backups.first().path);

    EXPECT_EQ(damagedCopies().size(), 1);
    EXPECT_EQ(everyUserFile(), filesBefore);
    DatabaseRepository repository(folders.databasesFolder());
    EXPECT_TRUE(await(repository.checkIntegrity()).isEmpty());
    const QList<Document> documents = await(repository.getAllDocuments());
    EXPECT_EQ(documents.size(), 3);
    // The count comes from the chunks themselves, so a document row restored without its passages
    // would be noticed.
    for (const Document &document : documents)
        EXPECT_EQ(await(repository.getChunkCount(*document.id)), ChunksEach);
    EXPECT_TRUE(QFile::exists(*backup)) << "the backup itself stays";
}

TEST_F(DamagedLibraryTest, ADamagedBackupIsNotRestored)
{
    QFile file(*backup);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Starts at byte 12288 and covers pages 4 to 7. The header and the first three pages stay as
    // they were, so the file still looks like a database from its beginning and the damage lies
    // further in.
    file.seek(4096 * 3);
    file.write(QByteArray(4096 * 4, '\x11'));
    file.close();
    // Read inside a function of its own so that the file is closed again before the restore is
    // tried. The comparison afterwards is byte for byte.
    const QByteArray current = [&] {
        QFile db(databasePath());
        db.open(QIODevice::ReadOnly);
        return db.readAll();
    }();

    EXPECT_THROW(DatabaseRecovery(folders.databasesFolder()).restore(*backup), std::exception);
    QFile db(databasePath());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), current) << "the database stays as it was";
    // No copy was set aside either: the backup was turned down before the current database was
    // moved.
    EXPECT_TRUE(damagedCopies().isEmpty());
}

TEST_F(DamagedLibraryTest, ADamagedSchemaIsReportedAsDamageAndStartingEmptyMovesItAside)
{
    overwritePage(1);
    {
        DatabaseRepository repository(folders.databasesFolder());
        try {
            await(repository.database());
            ADD_FAILURE() << "a damaged schema opened";
        } catch (const DatabaseInitializationException &e) {
            EXPECT_EQ(e.problem(), StorageProblem::Damaged);
        }
    }
    const QStringList filesBefore = everyUserFile();
    // Nothing at all can be read: recovery says so and changes nothing.
    EXPECT_THROW(DatabaseRecovery(folders.databasesFolder()).recover(), std::exception);
    // A recovery that gives up must not leave a copy behind, or a user who tries again would
    // collect one each time.
    EXPECT_TRUE(damagedCopies().isEmpty());

    const QString aside = DatabaseRecovery(folders.databasesFolder()).moveAside();
    EXPECT_TRUE(QFile::exists(aside));
    EXPECT_FALSE(QFile::exists(databasePath()));
    DatabaseRepository repository(folders.databasesFolder());
    EXPECT_TRUE(await(repository.getAllDocuments()).isEmpty());
    EXPECT_EQ(everyUserFile(), filesBefore);
}

TEST(DatabaseBackupsTest, AtMostOneADayAndTheNewestFewKept)
{
    TempKnownFolders folders;
    DatabaseRepository repository(folders.databasesFolder());
    await(repository.insertDocumentWithChunks(makeDocument("Book", 1, "/imports/b.txt"), makeChunks(1, 1)));

    // Five backups are made, on days 0 to 4, and the list runs from newest to oldest. The oldest
    // one left is from day 2, which means days 4, 3 and 2 remain; the expected dates below have to
    // follow if Kept changes.
    const QDateTime first(QDate(2026, 12, 1), QTime(9, 0));
    EXPECT_TRUE(await(repository.backUpIfDue(first)).has_value());
    EXPECT_FALSE(await(repository.backUpIfDue(first.addSecs(3600))).has_value()) << "one a day";
    for (int day = 1; day <= 4; ++day)
        EXPECT_TRUE(await(repository.backUpIfDue(first.addDays(day))).has_value());

    const QList<DatabaseBackups::Backup> backups = DatabaseBackups::list(folders.databasesFolder());
    ASSERT_EQ(backups.size(), DatabaseBackups::Kept);
    EXPECT_EQ(backups.first().madeAt, first.addDays(4));
    EXPECT_EQ(backups.last().madeAt, first.addDays(2));
    // Each is a whole database with the library in it.
    DatabaseRepository restored(QFileInfo(backups.last().path).path() + "/probe");
    // A repository opens quillwave.db in the folder it is given, so the backup is copied to a
    // folder of its own under that name. It has to be there before the first query, as QFile::copy
    // does not replace an existing file.
    QDir().mkpath(QFileInfo(backups.last().path).path() + "/probe");
    QFile::copy(backups.last().path, QFileInfo(backups.last().path).path() + "/probe/quillwave.db");
    EXPECT_EQ(await(restored.getAllDocuments()).size(), 1);
}

TEST(DatabaseBackupsTest, WhatAKilledBackupLeftGoesAtTheNextStart)
{
    // A backup is killed part way: its unfinished copy and journal stay behind, from that day or
    // an earlier one. The next start removes them whether or not a backup is due then.
    const QDateTime killedAt(QDate(2026, 12, 1), QTime(9, 0));
    struct Case
    {
        const char *name;
        QDateTime nextStart;
        bool backUpDue;
    };
    // The unfinished backup is from 1 December at 9:00. The first start is on 3 December, when a
    // new backup is due; the second is at 10:00 on the same day, with a finished backup from 8:59
    // already there.
    for (const Case &c : { Case { "a later day", killedAt.addDays(2), true },
                           Case { "the same day, after a backup", killedAt.addSecs(3600), false } }) {
        SCOPED_TRACE(c.name);
        TempKnownFolders folders;
        DatabaseRepository repository(folders.databasesFolder());
        await(repository.insertDocumentWithChunks(makeDocument("Book", 1, "/imports/b.txt"), makeChunks(1, 1)));
        // Done before the leftovers are written, because this call would otherwise be the one to
        // clear them away and the start under test would find nothing.
        if (!c.backUpDue)
            ASSERT_TRUE(await(repository.backUpIfDue(killedAt.addSecs(-60))).has_value());
        const QString folder = DatabaseBackups::folderFor(folders.databasesFolder());
        const QString part = folder + "/quillwave-20261201-090000.db.part";
        QDir().mkpath(folder);
        for (const QString &leftover : { part, part + "-journal" }) {
            QFile file(leftover);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64 * 1024, 'x'));
        }
        // The pattern does not match names ending in .db.part, so this holds only finished
        // backups: none in the first case, one in the second. They must outlive the clean-up.
        const QStringList finished = QDir(folder).entryList({ "*.db" }, QDir::Files);

        EXPECT_EQ(await(repository.backUpIfDue(c.nextStart)).has_value(), c.backUpDue);

        EXPECT_FALSE(QFile::exists(part));
        EXPECT_FALSE(QFile::exists(part + "-journal"));
        for (const QString &name : finished)
            EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name.toStdString();
        // Also catches an unfinished file that the new backup itself might have left under another
        // name.
        EXPECT_EQ(QDir(folder).entryList({ "*.part*" }, QDir::Files), QStringList());
    }
}

namespace {

// Runs the test as an ordinary user while it lives when it runs as root, for whom no file is
// ever read-only: the folder and everything below it is given to that user.
class OrdinaryUser
{
public:
    static constexpr uid_t Nobody = 65534;

    // Ownership is handed over first, while the process still has the right to do so. Does nothing
    // when the tests already run as an ordinary user, and ok() is then true.
    explicit OrdinaryUser(const QString &folder)
    {
        if (::geteuid() != 0)
            return;
        const auto give
            = [](const QString &path) { return ::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0; };
        _ok = give(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // The call stands on the left so that it is made for every entry, even after one has
        // failed; the other way round, the first failure would skip the rest.
        while (it.hasNext())
            _ok = give(it.next()) && _ok;
        // The group goes first: once the effective user is no longer root, changing the group
        // would be refused.
        _ok = _ok && ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
        _switched = true;
    }
    ~OrdinaryUser()
    {
        // The reverse order, for the same reason: root has to be regained before the group can be
        // set back. This works because only the effective ids were changed and the real user is
        // still root.
        if (_switched) {
            [[maybe_unused]] const int user = ::seteuid(0);
            [[maybe_unused]] const int group = ::setegid(0);
        }
    }
    bool ok() const { return _ok; }

private:
    bool _ok = true;
    bool _switched = false;
};

} // namespace

TEST(StorageFaults, ALibraryFileMadeWritableAgainIsWrittenWithoutARestart)
{
    TempKnownFolders folders;
    const QString path = QDir(folders.databasesFolder()).filePath("quillwave.db");
    {
        DatabaseRepository earlier(folders.databasesFolder());
        await(earlier.insertDocumentWithChunks(makeDocument("Book", 1, "/imports/b.txt"), makeChunks(1, 1)));
    }
    // Declared after the folders, so it is destroyed before them and the temporary folder is
    // removed with the original rights. It also has to come before the permissions are changed,
    // since the file must belong to the user who changes them.
    const OrdinaryUser user(folders.root());
    ASSERT_TRUE(user.ok());
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // The program starts on a file it may only read: the library opens, writes are refused.
    DatabaseRepository repository(folders.databasesFolder());
    ASSERT_EQ(await(repository.getAllDocuments()).size(), 1);
    try {
        await(repository.insertDocumentWithChunks(makeDocument("Second", 1, "/imports/s.txt"), makeChunks(2, 1)));
        ADD_FAILURE() << "a read-only file took a write";
    } catch (const std::exception &e) {
        EXPECT_EQ(storageProblemOf(e), StorageProblem::ReadOnly) << textOf(e).toStdString();
    }

    // Made writable while the program runs: the next write goes through, no restart needed.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Uses the same repository object that was refused above, which is what shows that it does not
    // stay read-only for as long as it lives.
    await(repository.insertDocumentWithChunks(makeDocument("Second", 1, "/imports/s.txt"), makeChunks(2, 1)));
    EXPECT_EQ(await(repository.getAllDocuments()).size(), 2);
}
