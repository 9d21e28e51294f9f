// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media_session.h"
#include "playback/audio_handler.h"
#include "support/coro_helpers.h"
#include "support/fake_audio_player.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the media-session handler with a fake player and checks what it shows the platform and
// what it asks of the reader. Two flows meet in the handler: player events become `playbackState`,
// while `followReader` supplies the reader's state, from which `transportState` and the answer to
// a transport request are worked out. `updateNowPlaying` fills the media item, and takes the
// document and voice from the reader followed last. Requests go out through the callbacks given to
// `setReaderActions`, so a test installs those and follows a reader before it sends a request that
// should have an effect.
class AudioHandlerTest : public ::testing::Test
{
protected:
    AudioHandlerTest()
    {
        // The session builds the handler through the factory and hands back a plain pointer to it,
        // so the fixture must not delete it.
        handler = session.init<QuillwaveAudioHandler>(
            [this] { return std::make_unique<QuillwaveAudioHandler>(player); }, QuillwaveAudioHandler::sessionConfig());
    }

    // Declared before the session, so it is destroyed after it: the handler built by the session
    // works on this player.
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
    // Indexes count from zero and the line shown counts from one: index 11 of 12 reads "Paragraph
    // 12 of 12". A missing duration and an empty title are passed on as they are.
    const std::vector<std::tuple<qint64, qint64, QString, std::optional<std::chrono::milliseconds>, QString>> cases {
        { 0, 12, "Moby Dick", 2500ms, "Paragraph 1 of 12" },
        { 11, 12, "Moby Dick", std::nullopt, "Paragraph 12 of 12" },
        { 4, 5, "", 10ms, "Paragraph 5 of 5" },
    };
    for (const auto &[index, total, title, duration, line] : cases) {
        handler->updateNowPlaying(index, title, duration, total);
        ASSERT_TRUE(handler->mediaItem().has_value());
        // Compares the whole item, so the fields not named here must still hold their defaults.
        // That works because no reader has been followed yet to supply a track or a voice.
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
        // The second button is the one that varies. It follows the playing flag alone: a completed
        // player that still has the flag set offers Pause, not Play.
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
    // Connected before the file is set, so states published by loading and by the position event
    // are collected too.
    QObject::connect(handler, &MediaSessionHandler::playbackStateChanged, handler,
                     [&](const MediaPlaybackState &s) { published.push_back(s); });
    await(player.setFilePath("/a.wav", true));
    player.emitPosition(700ms);
    for (const Case &c : cases) {
        player.setState(c.player);
        // Read straight after `setState` with no event loop in between, so the handler has to take
        // in player events synchronously.
        const MediaPlaybackState &state = handler->playbackState();
        EXPECT_EQ(state.controls,
                  (QList<MediaControl> { { MediaAction::skipToPrevious, "Previous" },
                                         { c.second, c.label },
                                         { MediaAction::stop, "Stop" },
                                         { MediaAction::skipToNext, "Next" } }));
        EXPECT_EQ(state.systemActions,
                  (QList { MediaAction::seek, MediaAction::seekForward, MediaAction::seekBackward }));
        // These are positions in the controls list above: 0 is Previous, 1 is Play or Pause, 3 is
        // Next. Stop, at 2, is left out of the compact view.
        EXPECT_EQ(state.androidCompactActionIndices, (QList { 0, 1, 3 }));
        EXPECT_EQ(state.processingState, c.player.processingState);
        EXPECT_EQ(state.playing, c.player.playing);
        EXPECT_EQ(state.speed, 1.0);
    }
    EXPECT_EQ(handler->playbackState().updatePosition, 700ms);
    EXPECT_EQ(handler->playbackState().bufferedPosition, 1000ms);
    // A lower bound, because the load and the position event may have published states besides
    // those of the cases.
    EXPECT_GE(published.size(), cases.size());
    player.stop();
    EXPECT_FALSE(handler->playbackState().queueIndex.has_value());
}

// No reader actions are installed and no reader is followed, so requests that arrive through the
// session must leave both the player and the published state alone.
TEST_F(AudioHandlerTest, TransportRequestsFromTheSessionChangeNothing)
{
    await(player.setFilePath("/a.wav", false));
    player.setState({ false, ProcessingState::ready });
    handler->updateNowPlaying(2, "Book", 1000ms, 3);
    // A copy, not a reference: the handler's own state could change under a reference, and the
    // comparison at the end would then prove nothing.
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

namespace {

// The reader's actions, recorded by name.
struct RecordedActions
{
    QStringList calls;
    // Kept apart from the names, so a speed change leaves `calls` untouched and a test can check
    // the two separately.
    QList<double> speeds;

    // The callbacks hold a pointer to this object, so it must stay in place for as long as the
    // handler may call them.
    QuillwaveAudioHandler::ReaderActions actions()
    {
        auto record = [this](const char *name) { return [this, name] { calls << name; }; };
        return { .play = record("play"),
                 .pause = record("pause"),
                 .resume = record("resume"),
                 .stop = record("stop"),
                 .next = record("next"),
                 .previous = record("previous"),
                 .setSpeed = [this](double speed) { speeds << speed; } };
    }
};

// By default the middle chunk of three is shown, so skipping is possible both ways. A test that
// needs an end of the document passes index 0 or 2.
QuillwaveAudioHandler::ReaderState reading(PlaybackStatus status, qint64 shown = 1, qint64 total = 3)
{
    return { .documentId = 7,
             .totalChunks = total,
             .shownChunkIndex = shown,
             .status = status,
             .speed = 1.0,
             .voiceName = "Amy (US English)" };
}

} // namespace

// The player is not touched here, so the result can come only from the reader. Synthesizing counts
// as playing, which keeps the desktop from seeing a stop while the next chunk is made.
TEST_F(AudioHandlerTest, TheDesktopSeesTheReadersStateNotThePlayersGapsBetweenChunks)
{
    struct Case
    {
        QuillwaveAudioHandler::ReaderState reader;
        MediaTransportState transport;
    };
    using S = MediaSessionStatus;
    // The flags can be read off the rows. The third is false at index 2 of 3, where nothing
    // follows; the fourth is false at index 0, where nothing comes before; the fifth is true just
    // for playing and paused, the two states in which a seek is accepted.
    const std::vector<Case> cases {
        { {}, { S::stopped, 1.0, false, false, false, false, false } },
        { reading(PlaybackStatus::idle, 0), { S::stopped, 1.0, true, false, true, false, false } },
        { reading(PlaybackStatus::synthesizing), { S::playing, 1.0, true, false, true, true, false } },
        { reading(PlaybackStatus::playing, 2), { S::playing, 1.0, true, true, false, true, true } },
        { reading(PlaybackStatus::paused), { S::paused, 1.0, true, false, true, true, true } },
        { reading(PlaybackStatus::error), { S::stopped, 1.0, true, false, true, true, false } },
    };
    for (const Case &c : cases) {
        handler->followReader(c.reader);
        EXPECT_EQ(handler->transportState(), c.transport) << PlaybackStatuses::toString(c.reader.status).toStdString();
    }
    // The reader's speed is reported unrounded, unlike rates coming in, which are moved to a
    // speech speed.
    handler->followReader({ .documentId = 7, .totalChunks = 3, .speed = 2.25 });
    EXPECT_EQ(handler->transportState().rate, 2.25);
}

TEST_F(AudioHandlerTest, TransportRequestsRunTheReadersActionsAsItsButtonsDo)
{
    RecordedActions recorded;
    handler->setReaderActions(recorded.actions());
    struct Case
    {
        PlaybackStatus status;
        void (MediaSessionHandler::*request)();
        QStringList calls;
    };
    // The same request leads to different actions depending on the status: play starts from idle,
    // resumes from paused, and does nothing while playing or synthesizing. After an error,
    // `playPause` starts afresh.
    const std::vector<Case> cases {
        { PlaybackStatus::idle, &MediaSessionHandler::play, { "play" } },
        { PlaybackStatus::paused, &MediaSessionHandler::play, { "resume" } },
        { PlaybackStatus::playing, &MediaSessionHandler::play, {} },
        { PlaybackStatus::synthesizing, &MediaSessionHandler::play, {} },
        { PlaybackStatus::playing, &MediaSessionHandler::pause, { "pause" } },
        { PlaybackStatus::paused, &MediaSessionHandler::pause, {} },
        { PlaybackStatus::playing, &MediaSessionHandler::playPause, { "pause" } },
        { PlaybackStatus::paused, &MediaSessionHandler::playPause, { "resume" } },
        { PlaybackStatus::error, &MediaSessionHandler::playPause, { "play" } },
        { PlaybackStatus::playing, &MediaSessionHandler::stop, { "stop" } },
        { PlaybackStatus::idle, &MediaSessionHandler::stop, {} },
        { PlaybackStatus::playing, &MediaSessionHandler::skipToNext, { "next" } },
        { PlaybackStatus::playing, &MediaSessionHandler::skipToPrevious, { "previous" } },
    };
    for (const Case &c : cases) {
        // The cases share one recorder, so calls left from the case before would fail this one.
        recorded.calls.clear();
        // Must come before the request, which is judged against the state followed last.
        handler->followReader(reading(c.status));
        (handler->*c.request)();
        EXPECT_EQ(recorded.calls, c.calls) << PlaybackStatuses::toString(c.status).toStdString();
    }
    // At either end of the document there is nowhere to skip to.
    recorded.calls.clear();
    handler->followReader(reading(PlaybackStatus::playing, 2));
    handler->skipToNext();
    handler->followReader(reading(PlaybackStatus::playing, 0));
    handler->skipToPrevious();
    EXPECT_TRUE(recorded.calls.isEmpty()) << recorded.calls.join(',').toStdString();
    // The handler leaves the player to the reader: even the requests that were carried out went
    // only through the callbacks.
    EXPECT_EQ(player.playRequests + player.pauseRequests + player.stopRequests, 0);
}

TEST_F(AudioHandlerTest, RatesBecomeTheNearestSpeechSpeedAndZeroPauses)
{
    RecordedActions recorded;
    handler->setReaderActions(recorded.actions());
    handler->followReader(reading(PlaybackStatus::playing));
    // 1.6 and 1.4 both land on 1.5, while 0.1 and 9.0 are held to the ends, 0.5 and 3.0. The
    // second 1.5 is not dropped as a repeat, because the recorder does not feed speeds back and
    // the reader followed still says 1.0.
    for (double rate : { 1.6, 1.4, 0.1, 9.0, 2.0, 1.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        handler->setRate(rate);
    // 1.0 is the speed already in use; a negative or undefined rate is refused.
    EXPECT_EQ(recorded.speeds, (QList<double> { 1.5, 1.5, 0.5, 3.0, 2.0 }));
    handler->setRate(0.0);
    EXPECT_EQ(recorded.calls, QStringList { "pause" });
}

TEST_F(AudioHandlerTest, SeeksStayWithinTheLoadedChunkAndAreTold)
{
    RecordedActions recorded;
    handler->setReaderActions(recorded.actions());
    // Loaded first, because the length is needed to tell a seek inside the chunk from one past its
    // end.
    await(player.setFilePath("/a.wav", true));
    const auto length = player.duration();
    ASSERT_TRUE(length.has_value());
    QList<std::chrono::milliseconds> told;
    QObject::connect(handler, &MediaSessionHandler::seeked, handler, [&](std::chrono::milliseconds at) { told << at; });

    // Nothing loaded for the reader: no seek.
    handler->followReader(reading(PlaybackStatus::synthesizing));
    // The player does have a file by now. It is the reader's synthesizing status that blocks the
    // seek.
    handler->seek(100ms);
    EXPECT_TRUE(player.seeks.isEmpty());

    handler->followReader(reading(PlaybackStatus::paused));
    handler->seek(100ms);
    // A position before the start is held to zero, hence the 0ms expected below.
    handler->seek(-50ms);
    // The report of a seek may come after `seek` has returned, so the test waits for both.
    EXPECT_TRUE(waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(player.seeks, (QList<std::chrono::milliseconds> { 100ms, 0ms }));
    EXPECT_EQ(told, (QList<std::chrono::milliseconds> { 100ms, 0ms }));
    // Past the end is the next chunk, as the end of a chunk is.
    handler->seek(*length + 10ms);
    EXPECT_EQ(recorded.calls, QStringList { "next" });
    // Still the two earlier seeks: going past the end runs the next action instead of moving the
    // player.
    EXPECT_EQ(player.seeks.size(), 2);
}

TEST_F(AudioHandlerTest, EachChunkIsItsOwnItemReadByTheVoice)
{
    // Followed before the item is made, since the document number and the voice name come from the
    // reader.
    handler->followReader(reading(PlaybackStatus::synthesizing));
    handler->updateNowPlaying(1, "Walden", 1500ms, 3);
    ASSERT_TRUE(handler->mediaItem().has_value());
    EXPECT_EQ(handler->mediaItem()->trackId, "document/7/chunk/1");
    EXPECT_EQ(handler->mediaItem()->voiceName, "Amy (US English)");
    handler->updateNowPlaying(2, "Walden", 1500ms, 3);
    // The reader still shows chunk 1, so the last number of the track comes from the index passed
    // to `updateNowPlaying`.
    EXPECT_EQ(handler->mediaItem()->trackId, "document/7/chunk/2");
}
