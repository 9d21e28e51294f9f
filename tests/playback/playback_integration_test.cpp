// SPDX-License-Identifier: GPL-3.0-or-later
// The controller with the real libmpv player (null output), real WAV files and a real database.
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_tts_engine.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Plays documents through a ReadingSession wired to a real player, handler and database, with a
// fake engine supplying the audio, so the timing comes from actual playback. The fixture stores a
// document with its chunks, the test starts the controller, and each state it publishes is
// appended to a shared list that the assertions read later. Progress is checked by reading the
// document back from the database. Waits go through waitUntil, because playback moves on while the
// event loop runs.
class PlaybackIntegrationTest : public ::testing::Test
{
protected:
    PlaybackIntegrationTest()
        : repository(folders.databasesFolder())
        , player(QStringLiteral("null"))
        , handler(player)
        , engine(QDir(folders.cacheFolder()).filePath("audio_cache"), 400ms)
        , controller(handler, player, repository, VoiceModel { .id = "en_US-amy-medium" }, engine, &session)
    {
        // The controller is its own context object, so the connection ends with it. The states are
        // kept in the order they were published.
        QObject::connect(&controller, &ReadingSession::stateChanged, &controller,
                         [this](const PlaybackState &s) { states.push_back(s); });
    }

    // The document row goes in first because its id is needed for the chunks. These are numbered
    // from 0, so a count of 3 gives indexes 0, 1 and 2.
    qint64 addDocument(int chunkCount)
    {
        const LocalDateTime now = LocalDateTime::now();
        const qint64 id = await(repository.insertDocument(Document { .title = "Three",
                                                                     .originalFileName = "three.txt",
                                                                     .localFilePath = "/x/three.txt",
                                                                     .importedAt = now,
                                                                     .updatedAt = now,
                                                                     .totalChunks = chunkCount }));
        QList<TextChunk> chunks;
        for (int i = 0; i < chunkCount; ++i)
            chunks << TextChunk { .documentId = id, .chunkIndex = i, .text = QStringLiteral("Paragraph %1").arg(i) };
        await(repository.insertChunks(chunks));
        return id;
    }

    // Reads the row afresh on each call, so it can be polled while playback saves. The id must
    // exist, because the optional is dereferenced unchecked.
    Document document(qint64 id) { return *await(repository.getDocument(id)); }

    // Stays the first member: the repository and the engine take their paths from it while they
    // are being constructed.
    TempKnownFolders folders;
    DatabaseRepository repository;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    FakeTtsEngine engine;
    AudioSession session;
    ReadingSession controller;
    std::vector<PlaybackState> states;
};

} // namespace

TEST_F(PlaybackIntegrationTest, ReadsADocumentToTheEndOnItsOwn)
{
    const qint64 id = addDocument(3);
    controller.setDocumentTitle("Three");
    await(controller.play(id, 0));
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::playing);

    // The saved index 3 is one past the last chunk, 2, and marks a document read to its end. The
    // published state below stays at chunk 2.
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 3; }, 20000));
    // Position and duration are copied from the actual state, as a real player does not give exact
    // values. The comparison therefore tests the other fields.
    EXPECT_EQ(states.back(),
              (PlaybackState { .status = PlaybackStatus::idle,
                               .currentChunkIndex = 2,
                               .position = states.back().position,
                               .duration = states.back().duration,
                               .finished = true }));
    EXPECT_DOUBLE_EQ(document(id).progressPercent, 100.0);

    // Every chunk was prepared, played with its duration known, and followed by the next, in order.
    std::vector<std::pair<PlaybackStatus, qint64>> phases;
    // Folds runs of states with the same status and chunk into one entry, so repeated position
    // updates while chunk 0 plays still give a single { playing, 0 }.
    for (const auto &s : states)
        if (phases.empty() || phases.back() != std::pair { s.status, s.currentChunkIndex })
            phases.emplace_back(s.status, s.currentChunkIndex);
    EXPECT_EQ(phases,
              (std::vector<std::pair<PlaybackStatus, qint64>> { { PlaybackStatus::synthesizing, 0 },
                                                                { PlaybackStatus::playing, 0 },
                                                                { PlaybackStatus::synthesizing, 1 },
                                                                { PlaybackStatus::playing, 1 },
                                                                { PlaybackStatus::synthesizing, 2 },
                                                                { PlaybackStatus::playing, 2 },
                                                                { PlaybackStatus::idle, 2 } }));
    for (qint64 chunk = 0; chunk < 3; ++chunk) {
        // The duration is optional and is tested before it is read. Anything from 395 to 405 ms
        // counts as the engine's 400 ms.
        const bool sawDuration = std::any_of(states.begin(), states.end(), [&](const PlaybackState &s) {
            return s.status == PlaybackStatus::playing && s.currentChunkIndex == chunk && s.duration
                && std::abs(s.duration->count() - 400) <= 5;
        });
        EXPECT_TRUE(sawDuration) << "chunk " << chunk;
    }
    EXPECT_EQ(engine.requests.size(), 3);
    ASSERT_TRUE(handler.mediaItem().has_value());
    EXPECT_EQ(handler.mediaItem()->artist, "Paragraph 3 of 3");
    EXPECT_EQ(handler.mediaItem()->title, "Three");
    EXPECT_EQ(handler.playbackState().processingState, ProcessingState::completed);
}

TEST_F(PlaybackIntegrationTest, PreviousChunkAtTheStartRestartsWithoutSynthesis)
{
    // Long enough that the seek, the pause and the resume below all happen within one chunk.
    engine.audioLength = 3000ms;
    const qint64 id = addDocument(2);
    await(controller.play(id, 0));
    // Waiting for 500 ms first makes the later drop below 400 ms proof of a jump back.
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().position >= 500ms; }));

    await(controller.previousChunk());
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::playing);
    EXPECT_EQ(controller.currentState().currentChunkIndex, 0);
    // Still the one request from play: the restart reuses the audio already loaded.
    EXPECT_EQ(engine.requests.size(), 1);
    // The player really went back: the position falls below where it was and rises again.
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().position < 400ms; }));
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().position >= 200ms; }));

    // Pause holds the position, resume goes on from it.
    await(controller.pause());
    // Taken from the player itself, so the checks after resume do not depend on what the
    // controller last published.
    const auto pausedAt = player.position();
    EXPECT_EQ(document(id).currentChunkIndex, 0);
    await(controller.resume());
    ASSERT_TRUE(waitUntil([&] { return player.position() >= pausedAt + 200ms; }));
    EXPECT_LT(player.position(), pausedAt + 2000ms);

    await(controller.stop());
    EXPECT_EQ(player.state(), (PlayerState { false, ProcessingState::idle }));
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::idle);
}
