// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media_session.h"
#include "playback/audio_handler.h"
#include "support/coro_helpers.h"
#include "support/fake_audio_player.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AudioHandlerTest : public ::testing::Test
{
protected:
    AudioHandlerTest()
    {
        handler = session.init<QuillwaveAudioHandler>(
            [this] { return std::make_unique<QuillwaveAudioHandler>(player); }, QuillwaveAudioHandler::sessionConfig());
    }

    FakeAudioPlayer player;
    MediaSession session;
    QuillwaveAudioHandler *handler = nullptr;
};

} // namespace

TEST_F(AudioHandlerTest, TheSessionBuildsTheHandlerAndKeepsItsConfiguration)
{
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(session.handler(), handler);
    ASSERT_TRUE(session.config().has_value());
    EXPECT_EQ(session.config()->androidNotificationChannelId, "app.quillwave.audio");
    EXPECT_EQ(session.config()->androidNotificationChannelName, "Quillwave Playback");
    EXPECT_TRUE(session.config()->androidNotificationOngoing);
    // Like any listener, the handler starts from the player's latest state.
    EXPECT_EQ(handler->playbackState().processingState, ProcessingState::idle);
    EXPECT_FALSE(handler->mediaItem().has_value());
}

TEST_F(AudioHandlerTest, NowPlayingNamesTheParagraph)
{
    const std::vector<std::tuple<qint64, qint64, QString, std::optional<std::chrono::milliseconds>, QString>> cases {
        { 0, 12, "Moby Dick", 2500ms, "Paragraph 1 of 12" },
        { 11, 12, "Moby Dick", std::nullopt, "Paragraph 12 of 12" },
        { 4, 5, "", 10ms, "Paragraph 5 of 5" },
    };
    for (const auto &[index, total, title, duration, line] : cases) {
        handler->updateNowPlaying(index, title, duration, total);
        ASSERT_TRUE(handler->mediaItem().has_value());
        EXPECT_EQ(*handler->mediaItem(),
                  (MediaItem {
                      .id = "current_chunk", .title = title, .artist = line, .duration = duration, .playable = true }));
    }
}

TEST_F(AudioHandlerTest, EveryPlayerEventBecomesASessionState)
{
    struct Case
    {
        PlayerState player;
        MediaAction second;
        QString label;
    };
    const std::vector<Case> cases {
        { { true, ProcessingState::ready }, MediaAction::pause, "Pause" },
        { { false, ProcessingState::ready }, MediaAction::play, "Play" },
        { { false, ProcessingState::loading }, MediaAction::play, "Play" },
        { { false, ProcessingState::buffering }, MediaAction::play, "Play" },
        { { true, ProcessingState::completed }, MediaAction::pause, "Pause" },
        { { false, ProcessingState::completed }, MediaAction::play, "Play" },
        { { false, ProcessingState::idle }, MediaAction::play, "Play" },
    };
    std::vector<MediaPlaybackState> published;
    QObject::connect(handler, &MediaSessionHandler::playbackStateChanged, handler,
                     [&](const MediaPlaybackState &s) { published.push_back(s); });
    await(player.setFilePath("/a.wav", true));
    player.emitPosition(700ms);
    for (const Case &c : cases) {
        player.setState(c.player);
        const MediaPlaybackState &state = handler->playbackState();
        EXPECT_EQ(state.controls,
                  (QList<MediaControl> { { MediaAction::skipToPrevious, "Previous" },
                                         { c.second, c.label },
                                         { MediaAction::stop, "Stop" },
                                         { MediaAction::skipToNext, "Next" } }));
        EXPECT_EQ(state.systemActions,
                  (QList { MediaAction::seek, MediaAction::seekForward, MediaAction::seekBackward }));
        EXPECT_EQ(state.androidCompactActionIndices, (QList { 0, 1, 3 }));
        EXPECT_EQ(state.processingState, c.player.processingState);
        EXPECT_EQ(state.playing, c.player.playing);
        EXPECT_EQ(state.speed, 1.0);
    }
    EXPECT_EQ(handler->playbackState().updatePosition, 700ms);
    EXPECT_EQ(handler->playbackState().bufferedPosition, 1000ms);
    EXPECT_GE(published.size(), cases.size());
    await(player.stop());
    EXPECT_FALSE(handler->playbackState().queueIndex.has_value());
}

TEST_F(AudioHandlerTest, TransportRequestsFromTheSessionChangeNothing)
{
    await(player.setFilePath("/a.wav", false));
    player.setState({ false, ProcessingState::ready });
    handler->updateNowPlaying(2, "Book", 1000ms, 3);
    const MediaPlaybackState before = handler->playbackState();
    const auto item = handler->mediaItem();

    session.requestPlay();
    session.requestPause();
    session.requestSkipToNext();
    session.requestSkipToPrevious();
    session.requestSeek(300ms);
    session.requestStop();

    EXPECT_EQ(player.playRequests + player.pauseRequests + player.stopRequests, 0);
    EXPECT_TRUE(player.seeks.isEmpty());
    EXPECT_EQ(handler->playbackState(), before);
    EXPECT_EQ(handler->mediaItem(), item);
}
