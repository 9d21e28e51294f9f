// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a document aloud through every real part: the database, the synthesis worker with the
// test voice, the audio cache and the libmpv player (null output).
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/real_playback.h"
#include "support/seed_document.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Plays seeded documents through the reading controller and judges the result from three places:
// the states it published, the progress saved in the database and the files in the cache folder.
// The states are appended in order from construction on and are not cleared, so a test that cares
// about one step compares counts taken before and after it. Waiting is done by polling, because
// reading goes on after `play` has returned.
class PlaybackEndToEndTest : public ::testing::Test, protected RealPlayback
{
protected:
    PlaybackEndToEndTest()
    {
        // The `RealPlayback` base is complete by the time this body runs, so the controller
        // exists, and connecting here catches the states of the first `play` as well.
        QObject::connect(&controller, &ReadingSession::stateChanged, &controller,
                         [this](const PlaybackState &s) { states.push_back(s); });
    }

    qint64 addDocument(const QStringList &texts)
    {
        return seedDocument(repository, { .title = QStringLiteral("Three paragraphs"), .texts = texts });
    }

    // Reads the database again at every call, which lets a wait poll for progress. The document
    // must exist, as the result is dereferenced unchecked.
    Document document(qint64 id) { return *await(repository.getDocument(id)); }

    std::vector<PlaybackState> states;
};

} // namespace

TEST_F(PlaybackEndToEndTest, ReadsAThreeChunkDocumentToTheEnd)
{
    const qint64 id = addDocument({ "Call me Ishmael.", "Some years ago, never mind how long.",
                                    "It is a way I have of driving off the spleen." });
    controller.setDocumentTitle("Three paragraphs");
    await(controller.play(id, 0));
    ASSERT_EQ(controller.currentState().status, PlaybackStatus::playing)
        << controller.currentState().toString().toStdString();

    // The saved index goes one past the last chunk when reading is finished: three chunks are 0 to
    // 2, so 3 means done.
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 3; }, 90000));
    EXPECT_EQ(states.back().status, PlaybackStatus::idle);
    // The published state stays on the last chunk, 2, although the saved index has moved on to 3.
    EXPECT_EQ(states.back().currentChunkIndex, 2);
    EXPECT_DOUBLE_EQ(document(id).progressPercent, 100.0);
    for (const auto &s : states)
        EXPECT_NE(s.status, PlaybackStatus::error) << s.toString().toStdString();

    // Each chunk went from synthesis to playing with a real duration, in order.
    for (qint64 chunk = 0; chunk < 3; ++chunk) {
        // A chunk publishes many states, and some may have no duration yet, so one playing state
        // with a length above zero is enough. The duration is tested before it is dereferenced.
        const bool played = std::any_of(states.begin(), states.end(), [&](const PlaybackState &s) {
            return s.status == PlaybackStatus::playing && s.currentChunkIndex == chunk && s.duration
                && *s.duration > 0ms;
        });
        EXPECT_TRUE(played) << "chunk " << chunk;
    }
    ASSERT_TRUE(session.handler()->mediaItem().has_value());
    EXPECT_EQ(session.handler()->mediaItem()->artist, "Paragraph 3 of 3");

    // One cached file per chunk; played again, the first chunk comes from the cache.
    const QDir cacheFolder(folders.cacheFolder() + QStringLiteral("/audio_cache/%1").arg(id));
    // Sorted by name, so that this list can be compared directly with the one taken after the
    // replay.
    const QStringList files = cacheFolder.entryList({ "*.wav" }, QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 3) << files.join(", ").toStdString();
    await(controller.play(id, 0));
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::playing);
    EXPECT_EQ(cacheFolder.entryList({ "*.wav" }, QDir::Files, QDir::Name), files);
    await(controller.stop());
}

TEST_F(PlaybackEndToEndTest, PreviousChunkAtTheStartRestartsWithoutSynthesis)
{
    const qint64 id
        = addDocument({ "A long first paragraph that takes a while to read aloud, so that there is time to go back "
                        "to its start while it is still playing.",
                        "The second one." });
    await(controller.play(id, 0));
    ASSERT_EQ(controller.currentState().status, PlaybackStatus::playing);
    // Lets the position get past 300 ms first. Otherwise the check below for a position under 300
    // ms would hold without any restart.
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().position >= 300ms; }));
    // The first play may have added synthesizing states of its own, so what matters is that this
    // count does not grow.
    const auto synthesizingBefore = std::count_if(
        states.begin(), states.end(), [](const PlaybackState &s) { return s.status == PlaybackStatus::synthesizing; });
    // There is no chunk before 0, so this starts the current one again from its beginning.
    await(controller.previousChunk());
    EXPECT_EQ(controller.currentState().status, PlaybackStatus::playing);
    EXPECT_EQ(controller.currentState().currentChunkIndex, 0);
    EXPECT_EQ(std::count_if(states.begin(), states.end(),
                            [](const PlaybackState &s) { return s.status == PlaybackStatus::synthesizing; }),
              synthesizingBefore);
    // The new position may reach the state only after `previousChunk` has returned, so it is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return controller.currentState().position < 300ms; }));
    await(controller.stop());
    // Stopping partway saves the chunk being read, not the one after it.
    EXPECT_EQ(document(id).currentChunkIndex, 0);
}
