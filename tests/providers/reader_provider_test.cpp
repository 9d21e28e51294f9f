// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "providers/reader_provider.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_audio_player.h"
#include "support/fake_tts_engine.h"
#include "support/seed_document.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The real controller over a scriptable player and engine; the reader drives it as in the program.
class ReaderProviderTest : public ::testing::Test
{
protected:
    // Builds the chain that the tests drive: the reader acts on the controller, which works
    // through the handler, the player and the engine. The timings are cut to fractions of a second
    // so that confirmations and reloads run out quickly; polling for a readable file, for example,
    // ends after 20 tries 5 ms apart, or about 100 ms.
    ReaderProviderTest()
        : repository(folders.databasesFolder())
        , handler(player)
        , engine(QDir(folders.cacheFolder()).filePath("audio_cache"))
        , controller(handler, player, repository, VoiceModel { .id = "en_US-amy-medium" }, engine, &session,
                     PlaybackTimings { .startConfirmation = 150ms,
                                       .loadLimit = 150ms,
                                       .reloadLoadLimit = 200ms,
                                       .fallbackReloadLimit = 200ms,
                                       .readableFilePollInterval = 5ms,
                                       .readableFilePolls = 20 })
        , reader(repository, controller)
    {
    }

    // Seeds a document with the given number of generated chunks and returns its id. currentIndex
    // may equal chunks, which is how a finished document is stored.
    qint64 addDocument(int chunks, qint64 currentIndex = 0, double progress = 0.0, const QString &title = "Book")
    {
        return seedDocument(repository,
                            { .title = title,
                              .localFilePath = "/x",
                              .chunks = chunks,
                              .currentChunkIndex = currentIndex,
                              .progressPercent = progress });
    }
    // The controller reads the open document, so that the states published below are its own.
    void startReading()
    {
        await(reader.play());
        // A fatal failure here leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return controller.currentState().status == PlaybackStatus::playing; }));
    }
    // Gives -1 when no chunk is shown.
    qint64 currentIndex() const { return reader.currentChunk() ? reader.currentChunk()->chunkIndex : -1; }
    // Publishes a state as the controller would.
    void publish(PlaybackState state)
    {
        // Only the signal is sent. The controller's own currentState is not set here, so tests
        // that publish look at what the reader made of the signal.
        Q_EMIT controller.stateChanged(state);
        // The condition is never true, so this simply waits out the limit and gives the reader
        // time to act on the state. The result is of no interest.
        waitUntil([] { return false; }, 20);
    }

    // The order of these members matters, because they are constructed from top to bottom: the
    // repository and the engine take paths from folders, the handler takes the player, the
    // controller takes all of them and the reader takes the controller. Destruction runs the other
    // way, so the reader goes first.
    TempKnownFolders folders;
    DatabaseRepository repository;
    FakeAudioPlayer player;
    QuillwaveAudioHandler handler;
    FakeTtsEngine engine;
    AudioSession session;
    ReadingSession controller;
    ReaderProvider reader;
};

} // namespace

TEST_F(ReaderProviderTest, ResumeDecisionAndWindowOnOpening)
{
    // What is stored for a document, followed by the resume choice, the chunk shown and the first
    // chunk of the loaded window that are expected for it.
    struct Case
    {
        int chunks;
        qint64 index;
        double progress;
        ResumeOption expected;
        qint64 current;
        qint64 firstLoaded;
    };
    // Chunks are loaded in windows of 20, so a saved index of 30 opens the window from 20 to 39.
    // Progress decides as well as the index: with an index of 5 and progress 0 there is nothing to
    // resume and chunk 0 is shown. At 100 percent the document counts as completed even when the
    // saved index is only 3.
    const Case cases[] = {
        { 40, 0, 0.0, ResumeOption::none, 0, 0 },
        { 40, 5, 12.5, ResumeOption::continueOrRestart, 5, 0 },
        { 40, 30, 75.0, ResumeOption::continueOrRestart, 30, 20 },
        { 40, 40, 100.0, ResumeOption::completedRestart, 20, 20 }, // saved index = total: first of the last window
        { 40, 3, 100.0, ResumeOption::completedRestart, 3, 0 },
        { 40, 5, 0.0, ResumeOption::none, 0, 0 },
    };
    // The same reader opens one document after another, so each opening also has to replace what
    // the last one left behind.
    for (const Case &c : cases) {
        const qint64 id = addDocument(c.chunks, c.index, c.progress);
        await(reader.openDocument(id));
        EXPECT_EQ(reader.resumeOption(), c.expected) << c.index << "/" << c.progress;
        EXPECT_EQ(currentIndex(), c.current) << c.index << "/" << c.progress;
        ASSERT_EQ(reader.loadedChunks().size(), 20);
        EXPECT_EQ(reader.loadedChunks().first().chunkIndex, c.firstLoaded);
        // The saved index is kept as stored even where another chunk is shown, as with 40, which
        // shows chunk 20. Continuing later depends on it.
        EXPECT_EQ(reader.savedChunkIndex(), c.index);
        EXPECT_FALSE(reader.isLoading());
        // Opening names nothing: the media session names the document being read, set at play.
        EXPECT_EQ(controller.documentTitle(), "");
        // Opening stamps the last-opened time without moving the position.
        const Document stored = *await(repository.getDocument(id));
        EXPECT_TRUE(stored.lastOpenedAt.has_value());
        EXPECT_EQ(stored.currentChunkIndex, c.index);
    }
}

TEST_F(ReaderProviderTest, ContinueAndRestartMoveWithoutPlaying)
{
    // The saved index 40 is one past the last chunk, so continuing has no chunk of that number to
    // go to.
    const qint64 id = addDocument(40, 40, 100.0);
    await(reader.openDocument(id));
    await(reader.continueFromLastPosition());
    EXPECT_EQ(currentIndex(), 39); // clamped to the last chunk
    // Either choice answers the resume question, so it is not offered again.
    EXPECT_EQ(reader.resumeOption(), ResumeOption::none);
    await(reader.startFromBeginning());
    EXPECT_EQ(currentIndex(), 0);
    // Going back to chunk 0 also has to swap the window that began at 20 for the first one.
    EXPECT_EQ(reader.loadedChunks().first().chunkIndex, 0);
    EXPECT_EQ(player.playRequests, 0);
    EXPECT_EQ(reader.playbackState().status, PlaybackStatus::idle);
}

TEST_F(ReaderProviderTest, MissingDocumentReportsItsMessage)
{
    // No document has this id. The failure is reported through errorMessage, and the await itself
    // does not throw.
    await(reader.openDocument(4242));
    EXPECT_EQ(reader.errorMessage(), "Document not found");
    EXPECT_FALSE(reader.isLoading());
    EXPECT_FALSE(reader.hasDocument());
    // With no document open, the title falls back to a general one.
    EXPECT_EQ(reader.title(), "Reader");
}

TEST_F(ReaderProviderTest, NextAndPreviousWhileIdleOnlyMoveAndHandOverAtTheEnds)
{
    const qint64 id = addDocument(3);
    await(reader.openDocument(id));
    await(reader.nextChunk());
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(player.playRequests, 0);
    // While idle, a move changes only the chunk shown: no audio is made and the player is not
    // started.
    EXPECT_TRUE(engine.requests.isEmpty());
    await(reader.previousChunk());
    EXPECT_EQ(currentIndex(), 0);
    // Two steps from chunk 0 reach chunk 2, the last of the three.
    await(reader.nextChunk());
    await(reader.nextChunk());
    EXPECT_EQ(currentIndex(), 2);
    await(reader.nextChunk()); // past the last: handed to the controller, which has nothing to advance
    EXPECT_EQ(currentIndex(), 2);
    // Running off the end while idle must not leave the reader in a playing or completed state.
    EXPECT_EQ(reader.playbackState().status, PlaybackStatus::idle);
    EXPECT_TRUE(engine.requests.isEmpty());
    EXPECT_EQ(player.playRequests, 0);
}

TEST_F(ReaderProviderTest, PreviousAtTheFirstChunkRestartsItThroughTheController)
{
    const qint64 id = addDocument(3);
    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(waitUntil([&] { return reader.playbackState().status == PlaybackStatus::playing; }));
    // Remembered so that the restart can be shown to need no new audio.
    const qsizetype syntheses = engine.requests.size();
    await(reader.previousChunk());
    EXPECT_EQ(reader.playbackState().status, PlaybackStatus::playing);
    EXPECT_EQ(reader.playbackState().currentChunkIndex, 0);
    // The restart is a seek to the beginning of the audio already loaded, which is why the number
    // of requests stays the same.
    EXPECT_TRUE(player.seeks.contains(0ms));
    EXPECT_EQ(engine.requests.size(), syntheses);
}

TEST_F(ReaderProviderTest, NextWhilePausedStartsPlaybackThere)
{
    const qint64 id = addDocument(5);
    await(reader.openDocument(id));
    await(reader.play());
    ASSERT_TRUE(waitUntil([&] { return reader.playbackState().status == PlaybackStatus::playing; }));
    await(reader.pause());
    EXPECT_EQ(reader.playbackState().status, PlaybackStatus::paused);
    // Unlike a move while idle, a move while paused starts playback of the new chunk.
    await(reader.nextChunk());
    ASSERT_TRUE(waitUntil([&] { return reader.playbackState().status == PlaybackStatus::playing; }));
    EXPECT_EQ(reader.playbackState().currentChunkIndex, 1);
    EXPECT_EQ(currentIndex(), 1);
    // The audio requested belongs to the new chunk, so it is not the paused one that resumes.
    EXPECT_EQ(engine.requests.last().chunkIndex, 1);
}

TEST_F(ReaderProviderTest, FollowsPlaybackAcrossWindowsAndComputesProgress)
{
    const qint64 id = addDocument(40);
    await(reader.openDocument(id));
    EXPECT_EQ(reader.progressPercent(), 0.0);
    startReading();
    // 10 of 40 chunks gives 25 percent.
    publish(PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 10 });
    EXPECT_EQ(currentIndex(), 10);
    EXPECT_DOUBLE_EQ(reader.progressPercent(), 25.0);
    // Chunk 35 lies outside the loaded window of 0 to 19, so the reader has to load the window
    // from 20 before it can show it.
    publish(PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 35 });
    EXPECT_EQ(currentIndex(), 35);
    EXPECT_EQ(reader.loadedChunks().first().chunkIndex, 20);
}

TEST_F(ReaderProviderTest, StorageFullEpisodeIsSetOnceAndClearedByIdle)
{
    const qint64 id = addDocument(3);
    await(reader.openDocument(id));
    // Attached after opening, so that only the states published below are counted.
    QSignalSpy spy(&reader, &ReaderProvider::playbackChanged);
    publish(PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 0, .storageFull = true });
    EXPECT_TRUE(reader.storageFullDetected());
    // Differs from the state before only in its position, so the mark stays and no playback signal
    // is sent.
    publish(PlaybackState {
        .status = PlaybackStatus::playing, .currentChunkIndex = 0, .position = 100ms, .storageFull = true });
    EXPECT_TRUE(reader.storageFullDetected());
    publish(PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 0, .storageFull = true });
    EXPECT_FALSE(reader.storageFullDetected()); // idle always clears, even when it carries the mark
    // After idle has cleared the mark, a state that carries it starts a new episode.
    publish(PlaybackState { .status = PlaybackStatus::playing, .currentChunkIndex = 1, .storageFull = true });
    EXPECT_TRUE(reader.storageFullDetected());
    EXPECT_EQ(spy.count(), 3); // the state that only moved the position does not redraw the playback group
}

TEST_F(ReaderProviderTest, SpeedAndVoiceActOnTheControllerOnly)
{
    QSignalSpy spy(&reader, &ReaderProvider::documentChanged);
    // 0.6 is not accepted: the speed stays at 1.0 and nothing is signalled.
    await(reader.setSpeed(0.6));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(reader.currentSpeed(), 1.0);
    await(reader.setSpeed(1.25));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(controller.speed(), 1.25);
    // setVoice takes a whole model and does not need it to be in the list of available voices.
    reader.setVoice(VoiceModel { .id = "en_US-joe-medium" });
    EXPECT_EQ(reader.currentVoiceId(), "en_US-joe-medium");
    EXPECT_EQ(controller.voiceId(), "en_US-joe-medium");
    EXPECT_EQ(await(repository.getSettings()).speechRate, 1.0); // nothing stored

    // The screen chooses by id among the installed voices.
    reader.setAvailableVoiceModels({ VoiceModel { .id = "en_GB-alan-medium" } });
    // An unknown id is ignored and the present voice stays, even though that voice is not in the
    // list either.
    reader.requestVoice("en_US-nobody");
    EXPECT_EQ(reader.currentVoiceId(), "en_US-joe-medium");
    reader.requestVoice("en_GB-alan-medium");
    EXPECT_EQ(reader.currentVoiceId(), "en_GB-alan-medium");
    // The controller receives the full model, not just its id.
    EXPECT_EQ(controller.selectedVoiceModel()->id, "en_GB-alan-medium");
}

TEST_F(ReaderProviderTest, HighlightFollowsThePlayingWordAndStaysWhilePaused)
{
    const qint64 id = addDocument(1);
    await(reader.openDocument(id)); // "Chunk 0." — weights 5 and 6
    // Nothing has played yet, so no word is marked.
    EXPECT_EQ(reader.highlightStart(), -1);
    startReading();
    // The words share the audio by weight: the first takes 5/11 of it, about 455 ms of 1000. At
    // 900 ms the second word, "0.", is being spoken; it starts at character 6 and is 2 long.
    publish(PlaybackState {
        .status = PlaybackStatus::playing, .currentChunkIndex = 0, .position = 900ms, .duration = 1000ms });
    EXPECT_EQ(reader.highlightStart(), 6);
    EXPECT_EQ(reader.highlightLength(), 2);
    publish(PlaybackState {
        .status = PlaybackStatus::paused, .currentChunkIndex = 0, .position = 900ms, .duration = 1000ms });
    EXPECT_EQ(reader.highlightStart(), 6); // where reading stopped stays marked
    EXPECT_EQ(reader.highlightLength(), 2);
    // Idle removes the mark, where paused kept it.
    publish(PlaybackState { .status = PlaybackStatus::idle, .currentChunkIndex = 0 });
    EXPECT_EQ(reader.highlightStart(), -1);
    // The label counts from one: index 0 of one chunk is "1/1".
    EXPECT_EQ(reader.positionLabel(), "1/1");
}

TEST_F(ReaderProviderTest, APositionTickRedrawsOnlyTheHighlightAndOnlyWhenTheWordMoves)
{
    const qint64 id = addDocument(1);
    await(reader.openDocument(id)); // "Chunk 0." — the second word from 5/11 of the audio on
    startReading();
    // Sets the first word and the duration before the spies are attached, so that the signals of
    // this first state are not counted.
    publish(PlaybackState {
        .status = PlaybackStatus::playing, .currentChunkIndex = 0, .position = 0ms, .duration = 1100ms });
    QSignalSpy document(&reader, &ReaderProvider::documentChanged);
    QSignalSpy playback(&reader, &ReaderProvider::playbackChanged);
    QSignalSpy position(&reader, &ReaderProvider::positionChanged);
    // With 1100 ms of audio the second word begins at 500 ms, so 100 ms is still in the first.
    publish(PlaybackState {
        .status = PlaybackStatus::playing, .currentChunkIndex = 0, .position = 100ms, .duration = 1100ms });
    EXPECT_EQ(position.count(), 0); // the same word
    publish(PlaybackState {
        .status = PlaybackStatus::playing, .currentChunkIndex = 0, .position = 900ms, .duration = 1100ms });
    // 900 ms is past that limit: the mark moves once and sends one signal.
    EXPECT_EQ(position.count(), 1);
    EXPECT_EQ(reader.highlightStart(), 6);
    // The document and playback groups stay silent, so a moving word does not redraw the rest of
    // the screen.
    EXPECT_EQ(document.count(), 0);
    EXPECT_EQ(playback.count(), 0);
}
