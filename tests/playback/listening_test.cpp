// SPDX-License-Identifier: GPL-3.0-or-later
// Listening without waiting, through every real part (database, worker with the test voice, audio
// cache, libmpv with the null output): a chunk played part by part while it is made, the next chunk
// queued behind the one playing, and the sleep timer on a shortened clock.
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/seed_document.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "providers/display_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A few seconds of the test voice in several parts.
const QString LongParagraph = QStringLiteral(
    "The keeper climbed the stairs. Beyond the harbour, boats rocked on the grey water, their lanterns "
    "flickering. She read the letter three times before she understood it. Nobody remembered such a winter.");

qint64 wavMilliseconds(const QString &path)
{
    return (QFileInfo(path).size() - 44) * 1000 / (22050 * 2);
}

class ListeningTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        voiceFolders = new TempKnownFolders;
        voice = SpeechBuild::unpackedVoice(*voiceFolders);
    }
    static void TearDownTestSuite()
    {
        delete voiceFolders;
        voiceFolders = nullptr;
    }

    ListeningTest()
        : repository(folders.databasesFolder())
        , cache(repository, folders)
        , engine(cache, SpeechBuild::workerProgram())
        , player(QStringLiteral("null"))
        , handler(player)
    {
        QObject::connect(&player, &AudioPlayer::currentIndexChanged, &player,
                         [this](int index) { playerIndexes.push_back(index); });
    }

    void makeController(PlaybackTimings timings = {})
    {
        controller = std::make_unique<ReadingSession>(handler, player, repository, voice, engine, &session, timings);
        QObject::connect(controller.get(), &ReadingSession::stateChanged, controller.get(),
                         [this](const PlaybackState &s) { states.push_back(s); });
    }

    qint64 addDocument(const QStringList &texts)
    {
        return seedDocument(repository, { .title = QStringLiteral("Listening"), .texts = texts });
    }

    Document document(qint64 id) { return *await(repository.getDocument(id)); }
    QDir cacheFolder(qint64 id) const
    {
        return QDir(folders.cacheFolder() + QStringLiteral("/audio_cache/%1").arg(id));
    }

    static inline TempKnownFolders *voiceFolders = nullptr;
    static inline VoiceModel voice;
    TempKnownFolders folders;
    DatabaseRepository repository;
    CacheManager cache;
    SherpaOnnxTtsEngineService engine;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    AudioSession session;
    std::unique_ptr<ReadingSession> controller;
    std::vector<PlaybackState> states;
    std::vector<int> playerIndexes;
};

} // namespace

TEST_F(ListeningTest, AChunkBeingMadePlaysPartByPartAndEndsUpWholeInTheCache)
{
    makeController();
    const qint64 id = addDocument({ LongParagraph });
    await(controller->play(id, 0));
    ASSERT_EQ(controller->currentState().status, PlaybackStatus::playing)
        << controller->currentState().toString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 1; }, 60000));
    for (const auto &s : states)
        ASSERT_NE(s.status, PlaybackStatus::error) << s.toString().toStdString();

    // It was played from its parts, one after the other in the player.
    ASSERT_FALSE(playerIndexes.empty());
    for (size_t i = 0; i < playerIndexes.size(); ++i)
        EXPECT_EQ(playerIndexes[i], int(i) + 1);

    // The chunk is one whole file in the cache, and the last length published is its length.
    const auto cached = await(cache.getAudioPath(0, id, voice.id, 1.0));
    ASSERT_TRUE(cached.has_value());
    qint64 published = -1;
    for (const auto &s : states)
        if (s.status == PlaybackStatus::playing && s.duration)
            published = s.duration->count();
    EXPECT_NEAR(double(published), double(wavMilliseconds(*cached)), 2.0 * double(playerIndexes.size() + 1));

    // The positions run through the whole chunk across the parts, not back to zero at each part.
    std::chrono::milliseconds highest { 0 };
    int fallsBack = 0;
    for (const auto &s : states) {
        if (s.status != PlaybackStatus::playing)
            continue;
        if (s.position + 150ms < highest)
            ++fallsBack;
        highest = std::max(highest, s.position);
    }
    EXPECT_EQ(fallsBack, 0);
    EXPECT_GE(highest.count(), wavMilliseconds(*cached) - 300);

    // The parts went once they had been played.
    EXPECT_TRUE(waitUntil([&] { return cacheFolder(id).entryList({ "*.wav" }, QDir::Files).size() == 1; }));
    EXPECT_TRUE(QDir(cacheFolder(id).filePath("parts")).entryList(QDir::Files).isEmpty());
}

TEST_F(ListeningTest, TheNextChunkIsPreparedAheadAndFollowsWithoutALoad)
{
    makeController();
    const qint64 id
        = addDocument({ "Call me Ishmael.", "Some years ago, never mind how long.", "It is a way I have." });
    await(controller->play(id, 0));
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 3; }, 60000));
    for (const auto &s : states)
        ASSERT_NE(s.status, PlaybackStatus::error) << s.toString().toStdString();

    // Every chunk reached playing, in order, and the later ones began as queued sources of the
    // same player list (a load would have started a new list at index 0).
    std::vector<qint64> played;
    for (const auto &s : states)
        if (s.status == PlaybackStatus::playing && (played.empty() || played.back() != s.currentChunkIndex))
            played.push_back(s.currentChunkIndex);
    EXPECT_EQ(played, (std::vector<qint64> { 0, 1, 2 }));
    EXPECT_EQ(playerIndexes, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(states.back().status, PlaybackStatus::idle);
    EXPECT_EQ(cacheFolder(id).entryList({ "*.wav" }, QDir::Files).size(), 3);
}

TEST_F(ListeningTest, ASpeedChangeDropsTheLookAheadAndReachesTheNextChunk)
{
    makeController();
    const qint64 id = addDocument({ LongParagraph, "The second one.", "The third one." });
    await(controller->play(id, 0));
    ASSERT_EQ(controller->currentState().status, PlaybackStatus::playing);
    controller->setSpeed(2.0);
    await(controller->nextChunk());
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 3; }, 60000));
    // The chunks after the change were made at the new speed, the one prepared ahead included.
    EXPECT_TRUE(await(cache.getAudioPath(1, id, voice.id, 2.0)).has_value());
    EXPECT_TRUE(await(cache.getAudioPath(2, id, voice.id, 2.0)).has_value());
}

TEST_F(ListeningTest, ASpeedChangeIsHeardAtOnceInTheChunkBeingRead)
{
    makeController();
    const qint64 id = addDocument({ LongParagraph, "The second one." });
    await(controller->play(id, 0));
    ASSERT_EQ(controller->currentState().status, PlaybackStatus::playing);
    const size_t before = states.size();
    controller->setSpeed(1.5);
    // The chunk being read is made again at the new speed and plays on, without waiting for the
    // next chunk (which would be made at the old speed had the look-ahead kept it).
    ASSERT_TRUE(waitUntil(
        [&] {
            return states.size() > before && controller->currentState().status == PlaybackStatus::playing
                && controller->currentState().position > 0ms;
        },
        60000));
    bool prepared = false;
    for (size_t i = before; i < states.size(); ++i) {
        ASSERT_NE(states[i].status, PlaybackStatus::error) << states[i].toString().toStdString();
        EXPECT_EQ(states[i].currentChunkIndex, 0) << states[i].toString().toStdString();
        prepared = prepared || states[i].status == PlaybackStatus::synthesizing;
    }
    EXPECT_TRUE(prepared);
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 2; }, 60000));
    EXPECT_TRUE(await(cache.getAudioPath(0, id, voice.id, 1.5)).has_value());
    EXPECT_TRUE(await(cache.getAudioPath(1, id, voice.id, 1.5)).has_value());
}

TEST_F(ListeningTest, TheMediaSessionFollowsTheChunkAcrossItsPartsAndForgetsADeletedDocument)
{
    makeController();
    const qint64 id = addDocument({ LongParagraph });
    controller->setDocumentTitle(QStringLiteral("Listening"));
    // The reader follows the session, as the application wires it.
    QObject::connect(controller.get(), &ReadingSession::stateChanged, &handler, [&](const PlaybackState &s) {
        handler.followReader({ .documentId = id,
                               .totalChunks = 1,
                               .shownChunkIndex = s.currentChunkIndex,
                               .status = s.status,
                               .speed = 1.0,
                               .voiceName = {} });
    });
    // What the desktop reads at every tick of the player, while the chunk plays part by part.
    std::vector<std::chrono::milliseconds> seen;
    QObject::connect(&player, &AudioPlayer::positionChanged, &player, [&] {
        if (controller->currentState().status == PlaybackStatus::playing)
            seen.push_back(handler.position());
    });
    await(controller->play(id, 0));
    ASSERT_TRUE(waitUntil([&] { return document(id).currentChunkIndex == 1; }, 60000));
    ASSERT_GT(playerIndexes.size(), 0u) << "the chunk was not played in parts";
    int fallsBack = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        fallsBack += seen[i] + 150ms < seen[i - 1] ? 1 : 0;
    EXPECT_EQ(fallsBack, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 1000ms);

    // Deleted while it is shown: nothing of it stays in the media session.
    await(controller->play(id, 0));
    ASSERT_TRUE(handler.mediaItem().has_value());
    EXPECT_EQ(handler.mediaItem()->title, "Listening");
    controller->releaseDocument(id);
    EXPECT_FALSE(handler.mediaItem().has_value());
    EXPECT_EQ(handler.position(), 0ms);
}

TEST_F(ListeningTest, TheSleepTimerFadesOutAndPausesAfterItsMinutesOfListening)
{
    // One minute of the timer lasts 400 ms here.
    makeController(PlaybackTimings { .sleepTimerMinute = 400ms, .sleepTimerFadeOut = 300ms });
    const qint64 id = addDocument({ LongParagraph, LongParagraph + " Again." });
    controller->setSleepTimer(true, 1);
    EXPECT_FALSE(controller->sleepTimerRemaining().has_value()); // counts from the press of play

    await(controller->play(id, 0));
    ASSERT_TRUE(controller->sleepTimerRemaining().has_value());
    EXPECT_LE(*controller->sleepTimerRemaining(), 60s);
    ASSERT_TRUE(waitUntil([&] { return controller->pausedBySleepTimer(); }, 30000));

    EXPECT_EQ(controller->currentState().status, PlaybackStatus::paused);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(controller->sleepTimerRemaining().has_value());
    // The position was saved by the pause.
    EXPECT_EQ(document(id).currentChunkIndex, controller->currentState().currentChunkIndex);

    // Resuming clears the notice and counts the minutes again.
    await(controller->resume());
    EXPECT_FALSE(controller->pausedBySleepTimer());
    ASSERT_TRUE(controller->sleepTimerRemaining().has_value());
    await(controller->stop());
}

TEST_F(ListeningTest, SleepTimerChangesApplyAtOnceAndOnlyListeningCounts)
{
    makeController(PlaybackTimings { .sleepTimerMinute = 600ms, .sleepTimerFadeOut = 300ms });
    const qint64 id = addDocument({ LongParagraph, LongParagraph + " Again." });
    controller->setSleepTimer(true, 1);
    await(controller->play(id, 0));
    ASSERT_EQ(controller->currentState().status, PlaybackStatus::playing);

    // New minutes: the countdown starts again from them.
    controller->setSleepTimer(true, 5);
    ASSERT_TRUE(controller->sleepTimerRemaining().has_value());
    EXPECT_GT(*controller->sleepTimerRemaining(), 4min);

    // Paused, it holds.
    await(controller->pause());
    const auto held = *controller->sleepTimerRemaining();
    QElapsedTimer waited;
    waited.start();
    waitUntil([&] { return waited.elapsed() > 300; }, 1000);
    EXPECT_EQ(*controller->sleepTimerRemaining(), held);

    // Switched off while playing: nothing pauses the reading any more.
    await(controller->resume());
    controller->setSleepTimer(false, 1);
    EXPECT_FALSE(controller->sleepTimerRemaining().has_value());
    waited.restart();
    waitUntil([&] { return waited.elapsed() > 1500; }, 3000);
    EXPECT_FALSE(controller->pausedBySleepTimer());
    EXPECT_NE(controller->currentState().status, PlaybackStatus::paused);
    await(controller->stop());
}

TEST(SleepTimerTextTest, CountsDownInWholeSecondsAndSaysWhenItPaused)
{
    const struct
    {
        std::optional<std::chrono::milliseconds> remaining;
        bool paused;
        QString text;
    } cases[] = {
        { std::nullopt, false, "" },
        { 15min, false, "Sleep in 15:00" },
        { 245001ms, false, "Sleep in 4:06" }, // rounded up: never "0:00" while it still counts
        { 1ms, false, "Sleep in 0:01" },
        { 0ms, false, "Sleep in 0:00" },
        { std::nullopt, true, "Paused by sleep timer" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayFormat::sleepTimerText(c.remaining, c.paused), c.text) << c.text.toStdString();
}
