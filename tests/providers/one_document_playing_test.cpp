// SPDX-License-Identifier: GPL-3.0-or-later
// One document is read at a time, wherever the screens are: the reader shows and drives only the
// document it has open, the library's now-playing bar shows the one being read, the speed and the
// voice are one setting each, and a deleted document stops being read.
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/seed_document.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class OneDocumentPlayingTest : public ::testing::Test
{
protected:
    qint64 currentIndex() const { return reader.currentChunk() ? reader.currentChunk()->chunkIndex : -1; }
    Document stored(qint64 id) { return *await(repository.getDocument(id)); }
    // Reads the document from its current chunk until the controller reports this chunk playing.
    void readUntilChunk(qint64 chunk)
    {
        while (controller.currentState().currentChunkIndex < chunk) {
            const qint64 before = controller.currentState().currentChunkIndex;
            // A change of speed or voice makes the chunk again: it ends once it has started.
            ASSERT_TRUE(waitUntil(
                [&] { return controller.currentState().status == PlaybackStatus::playing && player.playing(); }));
            player.finish();
            ASSERT_TRUE(waitUntil([&] {
                return controller.currentState().currentChunkIndex > before
                    && controller.currentState().status == PlaybackStatus::playing;
            }));
        }
    }
    // The library row of a document, as the screen reads it.
    QVariant rowValue(qint64 id, int role)
    {
        LibraryDocumentList *list = library.documentList();
        for (int row = 0; row < list->rowCount(); ++row) {
            const QModelIndex index = list->index(row);
            if (list->data(index, LibraryDocumentList::DocumentIdRole).toLongLong() == id)
                return list->data(index, role);
        }
        return {};
    }

    ReadingModels models;
    DatabaseRepository &repository = models.repository;
    FakeAudioPlayer &player = models.player;
    FakeTtsEngine &engine = models.engine;
    ReadingSession &controller = models.controller;
    ReaderProvider &reader = models.reader;
    LibraryProvider &library = models.library;
    SettingsProvider &settings = models.settings;
};

} // namespace

TEST_F(OneDocumentPlayingTest, PlayInANewlyOpenedDocumentReadsThatDocument)
{
    const qint64 a = seedDocument(repository, { .title = "A", .chunks = 4, .textPrefix = "Alpha" });
    const qint64 b = seedDocument(repository, { .title = "B", .chunks = 4, .textPrefix = "Beta" });
    await(reader.openDocument(a));
    reader.requestPlay();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    readUntilChunk(2);
    await(reader.pause());
    ASSERT_EQ(stored(a).currentChunkIndex, 2);

    // B opens at its own start, not at A's chunk and not as paused.
    await(reader.openDocument(b));
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(reader.chunkText(), "Beta 0.");
    EXPECT_EQ(reader.statusName(), "idle");
    EXPECT_EQ(reader.progressPercent(), 0.0);
    EXPECT_EQ(reader.playbackError(), "");

    // Whichever the screen calls, B is read from its own position and A is left alone.
    reader.requestResume();
    ASSERT_TRUE(waitUntil([&] {
        return controller.currentDocumentId() == b && controller.currentState().status == PlaybackStatus::playing;
    }));
    EXPECT_EQ(engine.requests.last().documentId, b);
    EXPECT_EQ(engine.requests.last().chunkIndex, 0);
    EXPECT_EQ(engine.requests.last().text, "Beta 0.");
    EXPECT_EQ(controller.documentTitle(), "B");
    readUntilChunk(1);
    EXPECT_EQ(reader.chunkText(), "Beta 1.");
    await(reader.pause());
    EXPECT_EQ(stored(b).currentChunkIndex, 1);
    EXPECT_EQ(stored(a).currentChunkIndex, 2);
}

TEST_F(OneDocumentPlayingTest, TheOtherDocumentsStateNeverDrivesTheOpenOne)
{
    const qint64 a = seedDocument(repository, { .title = "A", .chunks = 3, .textPrefix = "Alpha" });
    const qint64 b = seedDocument(repository, { .title = "B", .chunks = 3, .textPrefix = "Beta" });
    await(reader.openDocument(a));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(reader.otherReadingTitle(), "");
    await(reader.openDocument(b));
    // B's reader says what is being read, and where it is.
    EXPECT_EQ(reader.otherReadingTitle(), "A");
    EXPECT_EQ(reader.otherReadingDocumentId(), double(a));
    // A reads on behind B: its advance neither moves B's chunk nor shows in B.
    readUntilChunk(1);
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(reader.highlightStart(), -1);
    // Stop, pause and previous in B's reader leave A reading.
    await(reader.stop());
    await(reader.pause());
    await(reader.previousChunk());
    EXPECT_EQ(controller.currentDocumentId(), a);
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::playing);
}

TEST_F(OneDocumentPlayingTest, ProgressIsTheOpenDocumentsOwnAndReachesTheEnd)
{
    const qint64 two = seedDocument(repository, { .title = "Two", .chunks = 2 });
    const qint64 four
        = seedDocument(repository, { .title = "Four", .chunks = 4, .currentChunkIndex = 3, .progressPercent = 75.0 });
    await(reader.openDocument(two));
    EXPECT_EQ(reader.progressPercent(), 0.0);
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(reader.progressPercent(), 0.0);
    readUntilChunk(1);
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 50.0);
    player.finish(); // the last chunk ends
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::idle));
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 100.0);
    ASSERT_TRUE(waitUntil([&] { return stored(two).progressPercent == 100.0; }));
    await(reader.stop()); // stopping after the end keeps the document finished
    EXPECT_EQ(stored(two).progressPercent, 100.0);

    // The next document opened shows its own position, not the last one's 100 %.
    await(reader.openDocument(four));
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 75.0);
    await(reader.openDocument(two));
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 100.0); // finished, until the user chooses where to start
}

TEST_F(OneDocumentPlayingTest, PlayAfterTheEndStartsTheDocumentAgain)
{
    const qint64 id = seedDocument(repository, { .title = "Short", .chunks = 3, .textPrefix = "Short" });
    await(reader.openDocument(id));
    await(reader.play());
    readUntilChunk(2);
    EXPECT_FALSE(reader.finished());
    player.finish();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::idle));
    EXPECT_TRUE(reader.finished());

    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_FALSE(reader.finished());
    EXPECT_EQ(engine.requests.last().chunkIndex, 0);
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(reader.chunkText(), "Short 0.");
    // Stopped again at once, it is read from the start next time, not from its last paragraph.
    await(reader.stop());
    EXPECT_EQ(stored(id).currentChunkIndex, 0);

    // Stepped back after the end, Play reads from where the reader stands.
    await(reader.play());
    readUntilChunk(2);
    player.finish();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::idle));
    await(reader.previousChunk());
    EXPECT_FALSE(reader.finished());
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(engine.requests.last().chunkIndex, 1);
}

TEST_F(OneDocumentPlayingTest, SteppingWhileStoppedMovesTheProgressWithTheParagraph)
{
    const qint64 id = seedDocument(repository, { .title = "Four", .chunks = 4 });
    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    await(reader.stop());
    await(reader.nextChunk());
    await(reader.nextChunk());
    EXPECT_EQ(currentIndex(), 2);
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 50.0);
    await(reader.previousChunk());
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 25.0);
}

TEST_F(OneDocumentPlayingTest, OpeningTheDocumentBeingReadGoesStraightToIt)
{
    const qint64 a = seedDocument(repository, { .title = "A", .chunks = 5 });
    const qint64 b = seedDocument(repository, { .title = "B", .chunks = 5 });
    await(reader.openDocument(a));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    readUntilChunk(2);
    ASSERT_GT(stored(a).progressPercent, 0.0); // a position the resume question would be about
    await(reader.openDocument(b));
    await(reader.openDocument(a));
    EXPECT_EQ(reader.resumeOption(), ResumeOption::none);
    EXPECT_EQ(currentIndex(), 2);
    EXPECT_EQ(reader.statusName(), "playing");
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 40.0);
}

TEST_F(OneDocumentPlayingTest, ContinueFromTheLibraryOpensWithoutAsking)
{
    const qint64 id = seedDocument(repository, { .chunks = 40, .currentChunkIndex = 25, .progressPercent = 62.5 });
    await(reader.openDocument(id));
    EXPECT_EQ(reader.resumeOption(), ResumeOption::continueOrRestart);
    await(reader.openDocument(id, ReaderProvider::OpenMode::continueReading));
    EXPECT_EQ(reader.resumeOption(), ResumeOption::none);
    EXPECT_EQ(currentIndex(), 25);
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::idle); // it shows the place; play starts
}

TEST_F(OneDocumentPlayingTest, NowPlayingBarFollowsTheDocumentBeingRead)
{
    const qint64 id = seedDocument(repository, { .title = "Moby Dick", .chunks = 3 });
    await(library.loadDocuments());
    EXPECT_FALSE(library.isReading());
    EXPECT_EQ(library.readingTitle(), "");

    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_TRUE(library.isReading());
    EXPECT_EQ(library.readingDocumentId(), id);
    EXPECT_EQ(library.readingTitle(), "Moby Dick");
    EXPECT_EQ(library.readingPositionLabel(), "Chunk 1 of 3");
    EXPECT_FALSE(library.readingPaused());

    // The 100 ms ticks do not redraw the bar.
    QSignalSpy bar(&library, &LibraryProvider::nowPlayingChanged);
    player.emitPosition(100ms);
    player.emitPosition(200ms);
    EXPECT_EQ(bar.count(), 0);

    // The row's progress is current as the chunks advance, without a reload.
    QSignalSpy rows(library.documentList(), &QAbstractItemModel::modelReset);
    readUntilChunk(1);
    ASSERT_TRUE(waitUntil([&] { return rowValue(id, LibraryDocumentList::ProgressPercentRole).toDouble() > 33.0; }));
    EXPECT_EQ(library.readingPositionLabel(), "Chunk 2 of 3");
    EXPECT_TRUE(rowValue(id, LibraryDocumentList::ImportedLineRole).toString().endsWith("Progress: 33%"));
    EXPECT_EQ(rows.count(), 0);

    library.requestToggleReading();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::paused));
    EXPECT_TRUE(library.readingPaused());
    library.requestToggleReading();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    library.requestStopReading();
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::idle));
    EXPECT_FALSE(library.isReading());
    EXPECT_EQ(stored(id).currentChunkIndex, 1);
}

TEST_F(OneDocumentPlayingTest, SpeedAndVoiceAreOneSettingFromEitherScreen)
{
    const VoiceModel amy { .id = "en_US-amy-medium", .name = "Amy", .language = "en_US" };
    const VoiceModel alan { .id = "en_GB-alan-medium", .name = "Alan", .language = "en_GB" };
    settings.setAvailableVoiceModels({ amy, alan });
    reader.setAvailableVoiceModels({ amy, alan });
    const qint64 id = seedDocument(repository, { .chunks = 4 });
    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));

    // From the reader: stored, in force for the next chunk, shown by the settings.
    reader.requestSpeed(1.5);
    ASSERT_TRUE(waitUntil([&] { return settings.speechRate() == 1.5; }));
    EXPECT_EQ(await(repository.getSettings()).speechRate, 1.5);
    EXPECT_EQ(reader.currentSpeed(), 1.5);
    readUntilChunk(1);
    EXPECT_EQ(engine.requests.last().speed, 1.5);

    // From the settings: the reader shows it and the next chunk uses it.
    QSignalSpy readerChanged(&reader, &ReaderProvider::documentChanged);
    await(settings.updateSpeed(2.0));
    EXPECT_EQ(reader.currentSpeed(), 2.0);
    EXPECT_GE(readerChanged.count(), 1);
    readUntilChunk(2);
    EXPECT_EQ(engine.requests.last().speed, 2.0);

    reader.requestVoice("en_GB-alan-medium");
    ASSERT_TRUE(waitUntil([&] { return settings.selectedVoice() == "en_GB-alan-medium"; }));
    EXPECT_EQ(await(repository.getSettings()).selectedVoice, "en_GB-alan-medium");
    EXPECT_EQ(controller.selectedVoiceModel()->id, "en_GB-alan-medium");
    readUntilChunk(3);
    EXPECT_EQ(engine.requests.last().voiceId, "en_GB-alan-medium");
    EXPECT_EQ(engine.initializedModels.last().id, "en_GB-alan-medium");

    settings.requestVoice("en_US-amy-medium");
    ASSERT_TRUE(waitUntil([&] { return reader.currentVoiceId() == "en_US-amy-medium"; }));
    EXPECT_EQ(controller.voiceId(), "en_US-amy-medium");
}

TEST_F(OneDocumentPlayingTest, DeletingTheDocumentBeingReadStopsReadingQuietly)
{
    const qint64 doomed = seedDocument(repository, { .title = "Doomed", .chunks = 3 });
    const qint64 next = seedDocument(repository, { .title = "Next", .chunks = 3 });
    await(library.loadDocuments());
    await(reader.openDocument(doomed));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));

    QList<PlaybackState> states;
    QObject::connect(&controller, &ReadingSession::stateChanged, [&](const PlaybackState &state) { states << state; });
    ASSERT_TRUE(await(library.deleteDocument(doomed)));
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::idle);
    EXPECT_FALSE(controller.currentDocumentId().has_value());
    EXPECT_FALSE(library.isReading());
    player.finish(); // a late end of the deleted chunk's audio advances nothing
    waitUntil([] { return false; }, 100);
    for (const PlaybackState &state : states)
        EXPECT_FALSE(state.error.has_value()) << state.error->toStdString();

    await(reader.openDocument(next));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    EXPECT_EQ(reader.playbackError(), "");
    EXPECT_EQ(controller.currentDocumentId(), next);
}

TEST_F(OneDocumentPlayingTest, ClearingTheLibraryStopsReadingToo)
{
    const qint64 id = seedDocument(repository, { .chunks = 3 });
    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    ASSERT_TRUE(await(settings.clearLibrary()));
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::idle);
    EXPECT_FALSE(controller.currentDocumentId().has_value());
    EXPECT_FALSE(controller.currentState().error.has_value());
}
