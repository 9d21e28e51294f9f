// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up under a database in trouble, through the real window and the real services: a file
// damaged on disk, a library started afresh beside the user's imported copies, a database held by
// another program, and two instances started on one library at once.
#include "app/quillwave_app.h"
#include "platform/mpv_audio_player.h"
#include "storage/database_backups.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// Starts the program on libraries spoiled on purpose and checks which problem it names, which ways
// out it shows and what is left on disk. A test prepares the files under the fixture's temporary
// folders, calls start(), waits for a status, then reads and clicks QML items found by their
// objectName. makeLibrary() and the damage steps work on the database file directly, so they
// belong before start(), while no program has it open. Clicking a way out goes on in the same
// root, and the test then waits for Ready and looks at the documents and the copies.
class DatabaseTroubleTest : public ::testing::Test
{
protected:
    DatabaseTroubleTest()
    {
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        imports = QDir(folders.dataFolder()).filePath("imports");
        // QFile creates no folders, so makeLibrary() needs this one in place before it writes the
        // books' copies.
        QDir().mkpath(imports);
    }

    // Opens the program anew on the same folders; a second call in a test is a restart. With an
    // empty pick the file dialog is given no answer.
    void start(const QString &pick = {})
    {
        // The window's QML holds the root as its “app” property, so the engine has to go first.
        engine.reset();
        root.reset();
        // The old root is reset above and not left to this assignment, which would build the new
        // one while the old still had the database open.
        root = std::make_unique<QuillwaveApp>(
            folders,
            AppPlatform { .filePicker =
                              [pick] {
                                  auto picker = std::make_unique<FakeFilePicker>();
                                  if (!pick.isEmpty())
                                      picker->answerWithFile(pick);
                                  return picker;
                              },
                          .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } });
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath("qrc:/qt/qml");
        // Initial properties only reach objects created after this call, so it has to come before
        // load().
        engine->setInitialProperties({ { "app", QVariant::fromValue(root.get()) } });
        engine->load(QUrl("qrc:/qt/qml/Quillwave/qml/Main.qml"));
        // load() returns nothing on failure; a QML error shows only as a missing root object, and
        // window() needs one to be there.
        ASSERT_EQ(engine->rootObjects().size(), 1);
        // Called after the window is loaded, so that the window is already there when the status
        // begins to change.
        root->initState();
    }
    // Waits for this one status: a start that ends in another one uses up the whole time-out
    // before it returns false.
    bool waitForStatus(QuillwaveApp::Status status, int timeoutMs = 60000)
    {
        return waitUntil([&] { return root->status() == status; }, timeoutMs);
    }

    QObject *window() const { return engine->rootObjects().first(); }
    // Searches all levels below the window; null when no object has the name.
    QObject *item(const QString &objectName) const { return window()->findChild<QObject *>(objectName); }
    bool isShown(const QString &objectName) const
    {
        // False for a missing item as well as a hidden one. isVisible() takes the parents into
        // account, so an item on a hidden screen counts as not shown.
        auto *found = qobject_cast<QQuickItem *>(item(objectName));
        return found && found->isVisible();
    }
    void click(const QString &objectName)
    {
        QObject *button = item(objectName);
        ASSERT_NE(button, nullptr) << objectName.toStdString();
        // Raises the button's clicked signal directly, so its handler runs without any mouse
        // event, position or focus being involved.
        QMetaObject::invokeMethod(button, "clicked");
    }

    QString databasePath() const { return QDir(folders.databasesFolder()).filePath("quillwave.db"); }
    QStringList copies() const { return QDir(imports).entryList(QDir::Files, QDir::Name); }
    QStringList damagedCopies() const
    {
        // A folder that does not exist yet gives an empty list, so the count is 0 until a damaged
        // file has been put aside.
        return QDir(QDir(folders.databasesFolder()).filePath("damaged")).entryList({ "*.db" }, QDir::Files);
    }

    // A library of two books, with their copies, and a backup from yesterday.
    void makeLibrary()
    {
        // Local to this helper, so the repository is gone before a test damages the file or starts
        // the program on it.
        DatabaseRepository repository(folders.databasesFolder());
        for (int d = 1; d <= 2; ++d) {
            // arg() fills both %1 with the same number: d = 1 gives 1700000000001_book1.txt. The
            // test that loses the documents page expects the titles “book1” and “book2” out of
            // these names.
            const QString copy = QDir(imports).filePath(QStringLiteral("170000000000%1_book%1.txt").arg(d));
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's book");
            QList<TextChunk> chunks;
            // Each text is 525 to 575 characters long, 83,500 for a book and 167,000 for both.
            // That spreads the chunks over far more than the 10 leaf pages damageAChunkPage() asks
            // for.
            for (int i = 0; i < 150; ++i)
                chunks.append(TextChunk {
                    .chunkIndex = i, .text = QStringLiteral("Passage %1 of book %2. ").arg(i).arg(d).repeated(25) });
            const LocalDateTime now = LocalDateTime::now();
            await(repository.insertDocumentWithChunks(Document { .title = QStringLiteral("Book %1").arg(d),
                                                                 .originalFileName = "b.txt",
                                                                 .localFilePath = copy,
                                                                 .importedAt = now,
                                                                 .updatedAt = now,
                                                                 .totalChunks = 150 },
                                                      std::move(chunks)));
        }
        // The restore test goes back to this backup, so without one the set-up fails here and not
        // later.
        ASSERT_TRUE(await(repository.backUpIfDue(QDateTime::currentDateTime().addDays(-1))).has_value());
    }

    // Overwrites one page of the file in the middle of the chunks (page numbers from SQLite's own statistics).
    void damageAChunkPage()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        // dbstat lists the pages of the file by table. Taking only the leaf pages of text_chunks
        // leaves the schema, the documents and the inner pages of the tree whole.
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'text_chunks' AND pagetype = 'leaf'", -1,
                           &statement, nullptr);
        QList<qint64> pages;
        while (sqlite3_step(statement) == SQLITE_ROW)
            pages << sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        // Also catches a failed query: without a statement no row comes, and the list stays empty.
        ASSERT_GT(pages.size(), 10);
        QFile file(databasePath());
        // ReadWrite keeps the existing content; WriteOnly alone would truncate the file to
        // nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite numbers its pages from 1, so page 3 starts at byte 8192 with pages of 4096 bytes.
        // The write below covers exactly one page and leaves its neighbours alone.
        file.seek((pages.at(pages.size() / 2) - 1) * 4096);
        file.write(QByteArray(4096, '\x5a'));
    }

    // The order of these members matters: they are destroyed from last to first, so the window
    // goes before the root it shows, and the root before the folders it works in.
    TempKnownFolders folders;
    QString imports;
    std::unique_ptr<QuillwaveApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace

// The counterpart of the crash tests, which expect the copy of an unfinished import to be gone
// after the next start: here copies without a row belong to finished imports and must stay.
TEST_F(DatabaseTroubleTest, StartingAfreshBesideImportedCopiesKeepsEveryCopy)
{
    // The advice users follow with a damaged database: move it aside and start again. The copies
    // of the books imported before are no longer named by any row, and are still the user's.
    const QString book = QDir(folders.root()).filePath("My Book.txt");
    {
        QFile file(book);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A short book. It has two sentences.");
    }
    start(book);
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    ASSERT_TRUE(await(root->libraryProvider()->importDocument()).has_value());
    const QStringList imported = copies();
    ASSERT_EQ(imported.size(), 1);

    // The program is closed before its database is renamed; otherwise it would go on using the
    // open file under the new name.
    engine.reset();
    root.reset();
    QDir().rename(databasePath(), databasePath() + ".old");
    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    // An empty list shows that a new database was made and the renamed one was not picked up.
    EXPECT_TRUE(await(root->dependencies().repository->getAllDocuments()).isEmpty());
    EXPECT_EQ(copies(), imported);
}

TEST_F(DatabaseTroubleTest, ADamagedSchemaOffersToStartAnEmptyLibraryThatKeepsTheDamagedFile)
{
    makeLibrary();
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The first 100 bytes are SQLite's file header and stay as they are, so the file still
        // passes for a database. The 3996 bytes after them hold the root of the schema table,
        // which becomes unreadable.
        file.seek(100);
        file.write(QByteArray(4096 - 100, '\x5a'));
    }
    const QStringList before = copies();
    start();
    // Not "Failed to initialize": the database error screen, with the ways out of a damaged file.
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::DatabaseError));
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::Damaged);
    EXPECT_TRUE(isShown("restoreButton"));
    EXPECT_TRUE(isShown("recoverButton"));
    EXPECT_TRUE(isShown("startEmptyButton"));
    EXPECT_TRUE(item("restoreButton")->property("text").toString().contains(root->lastBackupText()));
    // Gives the check above its meaning, as every text contains the empty string.
    EXPECT_FALSE(root->lastBackupText().isEmpty());
    // Only the ways out help a damaged file: the backup stands out, Retry does not.
    EXPECT_TRUE(item("restoreButton")->property("highlighted").toBool());
    EXPECT_FALSE(item("recoverButton")->property("highlighted").toBool());
    EXPECT_FALSE(item("retryButton")->property("highlighted").toBool());
    EXPECT_TRUE(item("retryButton")->property("flat").toBool());

    click("startEmptyButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    EXPECT_TRUE(await(root->dependencies().repository->getAllDocuments()).isEmpty());
    // Starting empty moves the damaged file into its own folder and does not delete it.
    EXPECT_EQ(damagedCopies().size(), 1);
    EXPECT_EQ(copies(), before);
    EXPECT_TRUE(root->startupNotice().contains("empty library"));

    // The library says so until the user dismisses it.
    ASSERT_TRUE(waitUntil([&] { return isShown("startupNotice"); }));
    EXPECT_EQ(item("startupNoticeText")->property("text").toString(), root->startupNotice());
    click("startupNoticeDismiss");
    // The root drops the text at once, while the item on the screen is given time to follow.
    EXPECT_TRUE(root->startupNotice().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !isShown("startupNotice"); }));
}

TEST_F(DatabaseTroubleTest, ABackupThatCannotBeMadeIsSaidInTheLibraryUntilDismissed)
{
    // A file where the backups go: the day's backup fails, the library opens all the same.
    QDir().mkpath(folders.databasesFolder());
    // The temporary QFile leaves an empty file behind. A file in the folder's place stops the
    // backup even for a user whom permissions do not hold back.
    ASSERT_TRUE(QFile(QDir(folders.databasesFolder()).filePath("backups")).open(QIODevice::WriteOnly));
    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    // Waited for separately, since Ready does not say that the backup has been tried yet.
    ASSERT_TRUE(waitUntil([&] { return isShown("startupNotice"); }));
    const QString shown = item("startupNoticeText")->property("text").toString();
    EXPECT_TRUE(shown.startsWith("Today's backup of the library could not be made. Check that")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Exception")) << shown.toStdString();
    click("startupNoticeDismiss");
    EXPECT_TRUE(waitUntil([&] { return !isShown("startupNotice"); }));
    // Dismissing the notice must not disturb the open library.
    EXPECT_EQ(root->status(), QuillwaveApp::Status::Ready);
}

TEST_F(DatabaseTroubleTest, DamageAmongTheChunksIsFoundAtStartAndTheBackupRestores)
{
    makeLibrary();
    damageAChunkPage();
    start();
    // Nothing on the way in touches the damaged page; the check at start finds it all the same.
    ASSERT_TRUE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }, 60000));
    // The wait above ends at the first status after Initializing, so a library shown as Ready
    // before the damage was found would fail here.
    EXPECT_EQ(root->status(), QuillwaveApp::Status::DatabaseError);
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::Damaged);
    EXPECT_TRUE(isShown("restoreButton"));

    click("restoreButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    const QList<Document> documents = await(root->dependencies().repository->getAllDocuments());
    EXPECT_EQ(documents.size(), 2);
    // All 150 chunks of each book are back, including those that stood on the overwritten page.
    for (const Document &document : documents)
        EXPECT_EQ(await(root->dependencies().repository->getChunkCount(*document.id)), 150);
    EXPECT_EQ(damagedCopies().size(), 1);
    EXPECT_EQ(copies().size(), 2);
    // The restored library is whole: the check behind it leaves it shown.
    EXPECT_FALSE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Ready; }, 3000));
}

TEST_F(DatabaseTroubleTest, RecoveringKeepsWhatCanBeReadAndTheLibraryOpens)
{
    makeLibrary();
    damageAChunkPage();
    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::DatabaseError));
    click("recoverButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    // Both documents are counted, since only a page of chunks was hit. The chunk counts are not
    // checked here, as the passages on that page cannot be read any more.
    EXPECT_TRUE(root->startupNotice().startsWith("The library was recovered: 2 documents."))
        << root->startupNotice().toStdString();
    await(root->libraryProvider()->loadDocuments());
    EXPECT_EQ(root->libraryProvider()->documents().size(), 2);
    EXPECT_EQ(copies().size(), 2);
    // Passes only when the status stays Ready for the full 3 seconds, which gives a later check
    // time to object.
    EXPECT_FALSE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Ready; }, 3000));
}

TEST_F(DatabaseTroubleTest, RecoveringALostDocumentsPageSaysWhatCameBackByTitle)
{
    makeLibrary();
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        // Two short rows fit on one page, so the first leaf found holds both documents, and
        // overwriting it loses both titles.
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'documents' AND pagetype = 'leaf'", -1,
                           &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const qint64 page = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek((page - 1) * 4096);
        file.write(QByteArray(4096, '\x5a'));
    }
    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::DatabaseError));
    click("recoverButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    // The copies' names lose their leading number and their extension: 1700000000001_book1.txt
    // becomes “book1”, where the lost title was “Book 1”.
    EXPECT_EQ(root->startupNotice(),
              "The library was recovered: 2 documents. Brought back from their passages and named after their "
              "files: “book1” and “book2”.");
    await(root->libraryProvider()->loadDocuments());
    EXPECT_EQ(root->libraryProvider()->documents().size(), 2);
    // No page of chunks was touched, so each document must have its full 150 again.
    for (const Document &document : await(root->dependencies().repository->getAllDocuments()))
        EXPECT_EQ(await(root->dependencies().repository->getChunkCount(*document.id)), 150);
}

TEST_F(DatabaseTroubleTest, ADataFolderThatCannotBeWrittenAtTheFirstStartSaysSoAndRetryGoesOn)
{
    // The very first start, with a file where the program's data folder goes.
    QDir(folders.dataFolder()).removeRecursively();
    {
        // Opening creates an empty file, and no folder can be made beneath a file.
        QFile file(folders.dataFolder());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::DatabaseError));
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::ReadOnly);
    const QString shown = item("databaseErrorMessage")->property("text").toString();
    EXPECT_TRUE(shown.startsWith("The library cannot be written to: Quillwave may not write to "
                                 + QDir::toNativeSeparators(folders.databasesFolder())))
        << shown.toStdString();
    // Words from inside the program would tell the user nothing about a folder that cannot be
    // written.
    for (const char *word : { "Schema", "migration", "reinstall" })
        EXPECT_FALSE(shown.contains(word)) << shown.toStdString();
    // There is no damaged library here, so only trying again makes sense.
    EXPECT_FALSE(isShown("recoverButton"));
    EXPECT_TRUE(isShown("retryButton"));

    // Only the obstacle is taken away. The folder itself is not put back, so Retry has to create
    // it.
    QFile::remove(folders.dataFolder());
    click("retryButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
}

TEST_F(DatabaseTroubleTest, AFullDiskAtTheFirstStartSaysTheDiskIsFull)
{
    // No file may grow at all while the first start prepares the library: the system says EFBIG,
    // as it says ENOSPC on a full disk.
    struct rlimit unlimited
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // By default SIGXFSZ ends the process at the first write past the limit. Ignored, it lets the
    // write fail with EFBIG, which the program can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = unlimited;
    // Only the soft limit drops to 0. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    start();
    // The result is kept and asserted further down: an ASSERT here would leave the test with the
    // limit still set for the whole process, and the tests after it could write no file.
    const bool ended = waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }, 60000);
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);

    EXPECT_EQ(root->status(), QuillwaveApp::Status::DatabaseError);
    // Full and not ReadOnly: a failed write has to be told apart from a folder that may not be
    // written.
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::Full);
    const QString shown = item("databaseErrorMessage")->property("text").toString();
    EXPECT_TRUE(shown.startsWith("The disk that holds the library ("
                                 + QDir::toNativeSeparators(folders.databasesFolder()) + ") is full."))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("Unknown")) << shown.toStdString();

    // With room again, Retry goes on to the library.
    click("retryButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
}

TEST_F(DatabaseTroubleTest, ADatabaseHeldByAnotherProgramSaysSoAndRetryOpensIt)
{
    makeLibrary();
    QProcess other;
    // Needs the sqlite3 command-line program on the PATH. A separate process holds the lock, as
    // another program would.
    other.start("sqlite3", { databasePath() });
    ASSERT_TRUE(other.waitForStarted());
    // The shell runs its input in order, so the word “locked” comes back only after BEGIN
    // EXCLUSIVE has been carried out. Starting before that could find the database still free.
    other.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(waitUntil([&] { return other.readAllStandardOutput().contains("locked"); }));

    start();
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::DatabaseError));
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::InUse);
    EXPECT_TRUE(item("databaseErrorMessage")
                    ->property("text")
                    .toString()
                    .startsWith("The library is in use by another program"));
    // Recovering or starting empty would put a sound library aside, so neither is offered for a
    // lock.
    EXPECT_FALSE(isShown("recoverButton")) << "nothing is wrong with the file";
    EXPECT_FALSE(isShown("startEmptyButton"));
    EXPECT_TRUE(item("retryButton")->property("highlighted").toBool()) << "here Retry is the way out";

    other.write("COMMIT;\n.quit\n");
    other.closeWriteChannel();
    // Once the process has ended its lock is surely gone, so Retry cannot meet it again.
    other.waitForFinished();
    click("retryButton");
    ASSERT_TRUE(waitForStatus(QuillwaveApp::Status::Ready));
    // Both books are still there: the failed start changed nothing in the library.
    EXPECT_EQ(await(root->dependencies().repository->getAllDocuments()).size(), 2);
}
