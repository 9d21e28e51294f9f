// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation a screen starts reports its failure: a warning in the model's (or the
// controller's) logging category and, where the screen has a place for it, the message there.
#include "support/coro_helpers.h"
#include "support/log_capture.h"
#include "support/reading_models.h"
#include "support/seed_document.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace std::chrono_literals;

namespace {

// Google Test builds a new fixture for each test, so broken tables and fault hooks do not carry
// over between tests. Within one test they stay in force until undone, which matters in the tests
// that loop over cases.
class FailureReportingTest : public ::testing::Test
{
public:
    // Takes a table away behind the repository's back, so that every statement on it fails as
    // on a damaged database; repairTable puts it back.
    void renameTable(const QString &from, const QString &to)
    {
        // This is a connection of its own to the same database file, so the repository is not told
        // that the table has gone.
        sqlite3 *db = nullptr;
        const QString path = QDir(models.folders.databasesFolder()).filePath("quillwave.db");
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // SQLite cannot bind a table name as a parameter, so the names go into the statement text.
        const QString sql = QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(from, to);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    void breakTable(const QString &table) { renameTable(table, table + "_gone"); }
    void repairTable(const QString &table) { renameTable(table + "_gone", table); }
    // The hook ignores its arguments and throws on every call, until an empty hook replaces it.
    // Reads can still succeed, so a test can load what it needs with this in place.
    void failWrites()
    {
        repository.setWriteFaultHook([](const QString &, int) { throw Exception("disk full"); });
    }
    // Opens a fresh document of `chunks` chunks and starts reading it.
    qint64 startReading(int chunks = 3)
    {
        // The id is new on each call, so reading starts at the first chunk whatever an earlier
        // case did. requestPlay does not hand back a result to await, hence the wait for the
        // playing status before a test goes on.
        const qint64 id = seedDocument(repository, { .chunks = chunks });
        await(reader.openDocument(id));
        reader.requestPlay();
        EXPECT_TRUE(models.waitForStatus(PlaybackStatus::playing));
        return id;
    }
    // The screen gets plain words for a storage failure; the log keeps its type name.
    bool shows(QString message)
    {
        // For example, "Failed to pause: DatabaseWriteException" is looked for on the screen as
        // "Failed to pause: Write operation failed". Only the start has to match, so details after
        // it may vary. The wait is needed because requests finish later.
        message.replace(QStringLiteral("DatabaseWriteException"), QStringLiteral("Write operation failed"));
        return waitUntil([&] { return reader.playbackError().startsWith(message); });
    }

    // Must stay the first member: the references below are bound to its parts, and members are
    // initialised in the order they are declared.
    ReadingModels models;
    DatabaseRepository &repository = models.repository;
    FakeAudioPlayer &player = models.player;
    ReadingSession &controller = models.controller;
    ReaderProvider &reader = models.reader;
    LogCapture log;
};

} // namespace

TEST_F(FailureReportingTest, PlayWithAFailingChunkCountIsLoggedAndShown)
{
    const qint64 id = seedDocument(repository, { .chunks = 3 });
    await(reader.openDocument(id));
    // Broken only after the document is open, so that opening succeeds and the failure belongs to
    // the play request.
    breakTable("text_chunks");
    reader.requestPlay();
    ASSERT_TRUE(shows("Failed to start reading: "));
    EXPECT_TRUE(log.hasWarning("quillwave.playback", "Failed to start reading: "));
    EXPECT_EQ(reader.statusName(), "error");
}

TEST_F(FailureReportingTest, TransportFailuresOfTheControllerAreLoggedAndShown)
{
    // Each case first arranges a fault while a document is playing, then makes one request. The
    // status afterwards is part of each case because a failure does not always end in error.
    struct Case
    {
        const char *name;
        std::function<void(FailureReportingTest &)> arrange;
        std::function<void(ReaderProvider &)> request;
        QString message;
        PlaybackStatus statusAfter;
    };
    // A pause whose position cannot be saved still pauses, while a stop that cannot save ends in
    // error. A refused resume is an error as well, but a refused move to the previous chunk leaves
    // the session paused.
    const Case cases[] = {
        { "pause, position not saved", [](FailureReportingTest &t) { t.failWrites(); },
          [](ReaderProvider &r) { r.requestPause(); }, "Failed to pause: DatabaseWriteException",
          PlaybackStatus::paused },
        { "stop, position not saved", [](FailureReportingTest &t) { t.failWrites(); },
          [](ReaderProvider &r) { r.requestStop(); }, "Failed to stop: DatabaseWriteException", PlaybackStatus::error },
        { "resume refused by the player",
          [](FailureReportingTest &t) {
              // Pausing comes before the fault is set, so the refusal meets the resume and not the
              // setup.
              await(t.reader.pause());
              t.player.playFailure = "device lost";
          },
          [](ReaderProvider &r) { r.requestResume(); }, "Failed to resume: ", PlaybackStatus::error },
        { "previous at the first chunk refused by the player",
          [](FailureReportingTest &t) {
              // The document was just opened and is still on its first chunk, so there is no
              // earlier one to go to and the request has to play this one again.
              await(t.reader.pause());
              t.player.playFailure = "device lost";
          },
          [](ReaderProvider &r) { r.requestPrevious(); },
          "Failed to go to the previous chunk: ", PlaybackStatus::paused }, // still there to resume
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both faults outlast a case. Left in place, they would make startReading fail for the
        // next one.
        repository.setWriteFaultHook({});
        player.playFailure.reset();
        startReading();
        // Drops what the setup and earlier cases logged, so the warning found below comes from
        // this request.
        log.clear();
        c.arrange(*this);
        c.request(reader);
        EXPECT_TRUE(shows(c.message)) << reader.playbackError().toStdString();
        EXPECT_TRUE(log.hasWarning("quillwave.playback", c.message));
        EXPECT_EQ(controller.currentState().status, c.statusAfter);
    }
}

TEST_F(FailureReportingTest, NextPastTheEndWithAFailingSaveIsLoggedAndShown)
{
    // With a single chunk, the first move forward already goes past the end.
    startReading(1);
    failWrites();
    reader.requestNext(); // past the last chunk: the controller stores the end
    ASSERT_TRUE(shows("Failed to go to the next chunk: DatabaseWriteException"));
    EXPECT_TRUE(log.hasWarning("quillwave.playback", "Failed to go to the next chunk: DatabaseWriteException"));
}

TEST_F(FailureReportingTest, ReaderMovesWithAFailingWindowLoadAreLoggedAndShown)
{
    // The reader holds only a window of chunks, so a move fails on a broken table only if its
    // target has to be loaded. Each case arranges that before the table is taken away.
    struct Case
    {
        const char *name;
        std::function<void(FailureReportingTest &)> arrange; // leaves the move's target outside the window
        std::function<void(ReaderProvider &)> request;
        QString message;
    };
    // Continue goes back to chunk 50 after the window has moved to the beginning. Restart needs no
    // arranging, as the window around chunk 50 does not hold the first one. For next, 19 moves
    // from index 0 reach index 19, so the request asks for index 20.
    const Case cases[] = {
        { "continue", [](FailureReportingTest &t) { await(t.reader.startFromBeginning()); },
          [](ReaderProvider &r) { r.requestContinue(); }, "Failed to continue: " },
        { "restart", [](FailureReportingTest &) {}, [](ReaderProvider &r) { r.requestRestart(); },
          "Failed to start again: " },
        { "next",
          [](FailureReportingTest &t) {
              await(t.reader.startFromBeginning());
              for (int i = 0; i < 19; ++i)
                  await(t.reader.nextChunk());
          },
          [](ReaderProvider &r) { r.requestNext(); }, "Failed to go to the next chunk: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Saved far in: the window opens around chunk 50.
        const qint64 id = seedDocument(repository, { .chunks = 60, .currentChunkIndex = 50, .progressPercent = 83.0 });
        await(reader.openDocument(id));
        // Makes sure the saved position was recognised; without it there would be nothing to
        // continue or restart.
        ASSERT_EQ(reader.resumeOption(), ResumeOption::continueOrRestart);
        c.arrange(*this);
        log.clear();
        // Comes after the arranging, which itself loads chunks from this table.
        breakTable("text_chunks");
        c.request(reader);
        EXPECT_TRUE(shows(c.message)) << reader.playbackError().toStdString();
        // The category is the models' one, not playback: the reader's own window load fails here.
        EXPECT_TRUE(log.hasWarning("quillwave.models", c.message));
        // The next case seeds a new document, which needs the table under its real name.
        repairTable("text_chunks");
    }
}

TEST_F(FailureReportingTest, OpenWithAFailingReadShowsItsMessage)
{
    const qint64 id = seedDocument(repository, { .title = "Clicked", .chunks = 2 });
    // Only the chunks are unreadable. The documents table is intact, which is why the title can
    // still be shown.
    breakTable("text_chunks");
    reader.requestOpen(id);
    // Waits for both conditions, so the checks do not run while the open is still under way.
    ASSERT_TRUE(waitUntil([&] { return !reader.isLoading() && reader.errorMessage().has_value(); }));
    EXPECT_TRUE(reader.errorMessage()->startsWith("Failed to open document: "));
    EXPECT_EQ(reader.title(), "Clicked"); // the document that was clicked, not the one before
    EXPECT_TRUE(log.hasWarning("quillwave.models", "Failed to open document: "));
}

TEST_F(FailureReportingTest, LibraryRequestsAreLoggedAndShown)
{
    LibraryProvider &library = models.library;
    const qint64 id = seedDocument(repository, { .title = "Kept" });
    // Loaded before any fault is set, so the library already knows the document it is asked to
    // rename and delete.
    await(library.loadDocuments());

    failWrites();
    library.requestRename(id, "New title");
    ASSERT_TRUE(waitUntil([&] { return library.hasError(); }));
    EXPECT_TRUE(library.errorMessage()->startsWith("Failed to rename document: "));
    EXPECT_TRUE(log.hasWarning("quillwave.models", "Failed to rename document: "));

    // Without clearing, the wait after the delete would be met at once by the error left from the
    // rename.
    library.clearError();
    library.requestDelete(id);
    ASSERT_TRUE(waitUntil([&] { return library.hasError(); }));
    EXPECT_TRUE(library.errorMessage()->startsWith("Failed to delete document: "));
    EXPECT_TRUE(log.hasWarning("quillwave.models", "Failed to delete document: "));

    library.clearError();
    // Loading only reads, so the write fault would not stop it; the table itself has to go. This
    // comes last because rename and delete work on the same table.
    breakTable("documents");
    library.requestLoad();
    ASSERT_TRUE(waitUntil([&] { return library.hasError() && !library.isLoading(); }));
    EXPECT_TRUE(library.errorMessage()->startsWith("Failed to load documents: "));
    EXPECT_TRUE(log.hasWarning("quillwave.models", "Failed to load documents: "));
}

TEST_F(FailureReportingTest, SettingsRequestsAreLogged)
{
    failWrites();
    models.settings.requestTheme("dark");
    // The wait watches the log, as that is where this failure is reported. Once the warning is
    // there, the theme must still be the one from before the request.
    ASSERT_TRUE(waitUntil([&] { return log.hasWarning("quillwave.models", "Failed to update theme: "); }));
    EXPECT_EQ(models.settings.theme(), "light");
    models.settings.requestSpeed(1.5);
    ASSERT_TRUE(waitUntil([&] { return log.hasWarning("quillwave.models", "Failed to update speed: "); }));
    // Not stored, so not applied either: both screens keep showing the one speed in force.
    EXPECT_EQ(controller.speed(), 1.0);
    EXPECT_EQ(reader.currentSpeed(), 1.0);
}
