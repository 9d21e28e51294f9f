// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mpv_audio_player.h"
#include "support/coro_helpers.h"
#include "support/wav_file.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTime>
#include <clocale>
#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;

namespace {

// Holds the generated files and the announced states. GoogleTest builds a new fixture for each
// test, so neither carries over from one test to the next.
class MpvAudioPlayerTest : public ::testing::Test
{
protected:
    // Uses EXPECT_TRUE because the fatal ASSERT macros only work in functions that return void;
    // the path is returned even when writing failed.
    QString wav(const QString &name, std::chrono::milliseconds length)
    {
        const QString path = _dir.filePath(name);
        EXPECT_TRUE(writeWavFile(path, length));
        return path;
    }

    // Every state the player announced, in order.
    void record(MpvAudioPlayer &player)
    {
        // The player is also the context of the connection, so the connection ends with it. The
        // players are local to the test bodies and are gone before the fixture that the lambda
        // writes to.
        QObject::connect(&player, &AudioPlayer::stateChanged, &player, [this](PlayerState s) { states.push_back(s); });
    }

    // Searches the recorded history, for states that may pass too quickly for waitUntil to catch.
    // It needs record to have been called before the state came up.
    bool sawState(bool playing, ProcessingState processing) const
    {
        return std::find(states.begin(), states.end(), PlayerState { playing, processing }) != states.end();
    }

    QTemporaryDir _dir;
    std::vector<PlayerState> states;
};

} // namespace

TEST_F(MpvAudioPlayerTest, StartsUnderAnyNumericLocaleAndIsIdle)
{
    // Qt puts the user's locale in place; mpv only starts with the C one, which the player restores.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    MpvAudioPlayer player(QStringLiteral("null"));
    EXPECT_EQ(player.state(), (PlayerState { false, ProcessingState::idle }));
    EXPECT_FALSE(player.duration().has_value());
    EXPECT_FALSE(MpvAudioPlayer::probe().has_value());
}

TEST_F(MpvAudioPlayerTest, PreloadYieldsTheDurationAndPlayingReachesTheRealEnd)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    record(player);
    std::vector<std::chrono::milliseconds> positions;
    QObject::connect(&player, &AudioPlayer::positionChanged, &player,
                     [&](std::chrono::milliseconds p) { positions.push_back(p); });

    // With preloading the await ends only once the length is known, so the result must hold a
    // value. The check allows 5 ms around the length that was written.
    const auto duration = await(player.setFilePath(wav("a.wav", 900ms), true));
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(double(duration->count()), 900.0, 5.0);
    EXPECT_EQ(player.state(), (PlayerState { false, ProcessingState::ready }));

    QElapsedTimer clock;
    clock.start();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }));
    // Read after a poll, so slightly later than playing really began, which makes the measured
    // span a little short. Of the 900 ms, 850 must remain. An end told 0.4 s early would measure
    // about 500 ms and fail.
    qint64 playingAt = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    const qint64 completedAt = clock.elapsed();

    // Completion is the end of the audio, not mpv's early end-of-file (about 0.4 s sooner):
    // otherwise the last words of every chunk are cut off.
    EXPECT_GE(completedAt - playingAt, 850) << "completed " << completedAt << " ms, playing " << playingAt << " ms";
    EXPECT_TRUE(sawState(true, ProcessingState::ready));
    // Reaching the end does not clear the playing flag; only the processing state changes.
    EXPECT_EQ(player.state(), (PlayerState { true, ProcessingState::completed }));

    // Position events rise, repeat nothing and end at the duration.
    ASSERT_GE(positions.size(), 3u);
    // Compares neighbours only. The size check above makes sure that there are some.
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_NE(positions[i], positions[i - 1]);
    // No tolerance here: the last position must be the very value that the load returned.
    EXPECT_EQ(positions.back(), *duration);
}

TEST_F(MpvAudioPlayerTest, LoadWithoutPreloadReturnsAtOnceAndOpensWhenPlayed)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    record(player);
    // Without preloading the file has not been opened yet, so there is no length to return.
    const auto duration = await(player.setFilePath(wav("b.wav", 400ms), false));
    EXPECT_FALSE(duration.has_value());
    player.play();
    // Compares the whole state, so that playing and ready must hold at the same moment.
    const bool started = waitUntil([&] { return player.state() == PlayerState { true, ProcessingState::ready }; });
    ASSERT_TRUE(started);
    // The duration follows as its own event.
    ASSERT_TRUE(waitUntil([&] { return player.duration().has_value(); }));
    EXPECT_NEAR(double(player.duration()->count()), 400.0, 5.0);
    // Loading is short-lived and may fall between two polls, so it is looked up in the recorded
    // states.
    EXPECT_TRUE(sawState(false, ProcessingState::loading));
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
}

TEST_F(MpvAudioPlayerTest, PauseKeepsThePositionAndStopGoesIdle)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    // Three seconds leave the end of the file far away from the pause at 300 ms and the 300 ms of
    // waiting after it.
    await(player.setFilePath(wav("c.wav", 3000ms), true));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.position() >= 300ms; }));
    player.pause();
    // Checked without waiting: the state must have changed by the time pause returns.
    EXPECT_EQ(player.state(), (PlayerState { false, ProcessingState::ready }));
    const auto pausedAt = player.position();
    QElapsedTimer idle;
    idle.start();
    // Only lets time pass: the condition is the clock itself, and the result does not matter.
    waitUntil([&] { return idle.elapsed() > 300; }, 1000);
    // Had playing gone on, the position would have moved by about 300 ms. The 120 ms leave room
    // for a position that settles just after the pause.
    EXPECT_LE(player.position() - pausedAt, 120ms);

    // Unlike a pause, a stop forgets the source: the position goes back to zero and there is no
    // current index.
    player.stop();
    EXPECT_EQ(player.state(), (PlayerState { false, ProcessingState::idle }));
    EXPECT_EQ(player.position(), 0ms);
    EXPECT_FALSE(player.currentIndex().has_value());
}

TEST_F(MpvAudioPlayerTest, SeekToZeroAfterTheEndPlaysAgain)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    await(player.setFilePath(wav("d.wav", 300ms), true));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    // No second play is needed, since the player still counts as playing after the end.
    player.seek(0ms);
    // Ready has to be seen first, otherwise the completed state of the first run could satisfy the
    // next wait.
    ASSERT_TRUE(waitUntil([&] { return player.state() == PlayerState { true, ProcessingState::ready }; }));
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
}

TEST_F(MpvAudioPlayerTest, APauseAtTheVeryEndStillLetsTheSourceFinish)
{
    // Paused while mpv drains the last audio, the source may finish while paused; playing then
    // reports it finished (and playing) instead of starting it over.
    MpvAudioPlayer player(QStringLiteral("null"));
    record(player);
    await(player.setFilePath(wav("end.wav", 1200ms), true));
    player.play();
    // At 1000 of 1200 ms at most 200 ms are left to hear. As mpv reaches the end of a file about
    // 0.4 s early, here at roughly 800 ms, the pause falls into the draining.
    ASSERT_TRUE(waitUntil([&] { return player.position() >= 1000ms; }));
    player.pause();
    QElapsedTimer idle;
    idle.start();
    // Gives the remaining 200 ms ample time to drain while the player is paused.
    waitUntil([&] { return idle.elapsed() > 600; }, 1000);
    player.play();
    // Waits for both parts together: the flag that play sets again and the end that was reached
    // meanwhile.
    ASSERT_TRUE(waitUntil([&] { return player.state() == PlayerState { true, ProcessingState::completed }; }));
}

TEST_F(MpvAudioPlayerTest, FilesThatCannotBeOpenedFailThePreloadingLoad)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    EXPECT_TRUE(
        awaitFailure(player.setFilePath(_dir.filePath("missing.wav"), true)).startsWith("AudioPlayerException: "));

    const QString garbage = _dir.filePath("garbage.wav");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be read, but it has no WAV header, so it fails later than the
    // missing one.
    file.write(QByteArray(64, '\x7f'));
    file.close();
    const QString failure = awaitFailure(player.setFilePath(garbage, true));
    EXPECT_TRUE(failure.startsWith("AudioPlayerException: Cannot play ")) << failure.toStdString();
    // The failed load must not leave the player in the loading state.
    EXPECT_EQ(player.processingState(), ProcessingState::idle);

    // A good file after a bad one loads normally.
    EXPECT_TRUE(await(player.setFilePath(wav("e.wav", 200ms), true)).has_value());
}

TEST_F(MpvAudioPlayerTest, ALoadReplacesTheSourceBeingPlayed)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    await(player.setFilePath(wav("long.wav", 5000ms), true));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.position() >= 200ms; }));
    // The load comes while the long file still plays. A length of 300 ms shows that the answer
    // belongs to the new file and not to the 5000 ms one.
    const auto duration = await(player.setFilePath(wav("short.wav", 300ms), true));
    EXPECT_NEAR(double(duration->count()), 300.0, 5.0);
    // Play is not called again: the player goes on playing across the load, so the new file runs
    // to its end by itself.
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    EXPECT_NEAR(double(player.position().count()), 300.0, 5.0);
}

TEST_F(MpvAudioPlayerTest, AppendedFilesFollowInOrderAndOnlyTheLastEndsTheSource)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    record(player);
    // Collects the moves only. The first file is current from the load on, so 0 is not expected in
    // the list.
    std::vector<int> indexes;
    QObject::connect(&player, &AudioPlayer::currentIndexChanged, &player, [&](int index) {
        indexes.push_back(index);
        // The new source's length comes with the move, not the previous one's.
        EXPECT_EQ(player.currentIndex(), index);
    });
    ASSERT_TRUE(player.canQueue());
    // Long enough that the third file is queued while the first still plays, even on a busy machine.
    await(player.setFilePath(wav("p0.wav", 1500ms), false));
    // Queued before playing starts, when the first file has not even been opened; the third one is
    // added during playback. Both ways must keep the order.
    player.appendFile(wav("p1.wav", 300ms));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }));
    // Queued while the first plays.
    player.appendFile(wav("p2.wav", 500ms));
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));

    EXPECT_EQ(indexes, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(player.currentIndex(), 2);
    // At the end the length is that of the last file, not the sum of all three.
    EXPECT_NEAR(double(player.duration().value_or(0ms).count()), 500.0, 5.0);
    // Counts the announcements: the ends of the first two files must not be told as completed.
    EXPECT_EQ(std::count_if(states.begin(), states.end(),
                            [](const PlayerState &s) { return s.processingState == ProcessingState::completed; }),
              1);
}

TEST_F(MpvAudioPlayerTest, TheMoveToAQueuedFileIsToldWhenItIsHeard)
{
    // mpv opens the next queued file while the output still plays the last ~0.4 s of the one
    // before. Told then, the highlight would leave a sentence while its last words still sound.
    MpvAudioPlayer player(QStringLiteral("null"));
    std::vector<std::pair<int, std::chrono::milliseconds>> heard; // (index, position) as told
    QElapsedTimer clock;
    // Stays -1 if the move is never told, which fails the time check below.
    qint64 movedAt = -1;
    QObject::connect(&player, &AudioPlayer::positionChanged, &player, [&](std::chrono::milliseconds position) {
        // The index is read inside the handler, so each position is paired with the file that was
        // current when it was told.
        heard.emplace_back(player.currentIndex().value_or(-1), position);
    });
    QObject::connect(&player, &AudioPlayer::currentIndexChanged, &player, [&](int index) {
        if (index == 1)
            movedAt = clock.elapsed();
    });
    await(player.setFilePath(wav("first.wav", 1000ms), true));
    player.appendFile(wav("second.wav", 600ms));
    // Started right before play, so that movedAt measures playing time and not the loading.
    clock.start();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));

    // The output's clock runs in real time: the first file cannot have been heard in less than its length.
    EXPECT_GE(movedAt, 980) << "the move was told after " << movedAt << " ms of a 1000 ms file";
    // Finds the first position told for the second file; it splits the list into one part per
    // file.
    const auto move = std::find_if(heard.begin(), heard.end(), [](const auto &h) { return h.first == 1; });
    // The checks below step back from this entry and read it, so it must be neither the first one
    // nor the end of the list.
    ASSERT_NE(move, heard.begin());
    ASSERT_NE(move, heard.end());
    EXPECT_EQ(std::prev(move)->second, 1000ms) << "the first file is heard to its end";
    EXPECT_EQ(move->second, 0ms);
    // Each part is checked by itself, because the position falls from 1000 ms to 0 at the move.
    EXPECT_TRUE(std::is_sorted(heard.begin(), move, [](const auto &a, const auto &b) { return a.second < b.second; }));
    EXPECT_TRUE(std::is_sorted(move, heard.end(), [](const auto &a, const auto &b) { return a.second < b.second; }));
    EXPECT_EQ(heard.back(), std::make_pair(1, 600ms));
}

TEST_F(MpvAudioPlayerTest, FilesShorterThanTheOutputsBufferAreEachToldInTurnWithTheirOwnLength)
{
    // A file shorter than the audio the output holds is read whole before it sounds, and mpv moves
    // on to the next one before saying anything of it: each is still told, in order, with its length.
    MpvAudioPlayer player(QStringLiteral("null"));
    // The two middle files last 270 ms together, less than the roughly 0.4 s the output holds, so
    // both can be read before either is heard. The first and the last file are longer than that.
    const std::vector<std::chrono::milliseconds> lengths { 800ms, 150ms, 120ms, 700ms };
    std::vector<int> indexes;
    std::map<int, std::chrono::milliseconds> lengthTold; // the last length told while each file was current
    QObject::connect(&player, &AudioPlayer::currentIndexChanged, &player, [&](int index) { indexes.push_back(index); });
    QObject::connect(&player, &AudioPlayer::durationChanged, &player,
                     [&](std::optional<std::chrono::milliseconds> length) {
                         // Both can be missing, and each must be there before it is dereferenced.
                         // A later length for the same file replaces the earlier one.
                         if (length && player.currentIndex())
                             lengthTold[*player.currentIndex()] = *length;
                     });
    // The handlers are connected before the load, so that no announcement for the first file is
    // missed.
    await(player.setFilePath(wav("f0.wav", lengths[0]), true));
    for (size_t i = 1; i < lengths.size(); ++i)
        player.appendFile(wav(QStringLiteral("f%1.wav").arg(i), lengths[i]));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));

    EXPECT_EQ(indexes, (std::vector<int> { 1, 2, 3 }));
    for (int i = 0; i < int(lengths.size()); ++i) {
        // Asks for the entry first, since operator[] would quietly add one of 0 ms for a file that
        // was never told.
        ASSERT_TRUE(lengthTold.count(i)) << "file " << i;
        EXPECT_NEAR(double(lengthTold[i].count()), double(lengths[i].count()), 5.0) << "file " << i;
    }
    EXPECT_NEAR(double(player.position().count()), 700.0, 5.0);
}

TEST_F(MpvAudioPlayerTest, AFileAppendedAfterTheEndStartsAtOnce)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    await(player.setFilePath(wav("first.wav", 200ms), false));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    // Play is not called again: the player still counts as playing after the end, so an appended
    // file has to start by itself.
    player.appendFile(wav("late.wav", 300ms));
    // The player must be seen leaving the completed state of the first file, otherwise the next
    // wait would end at once.
    ASSERT_TRUE(waitUntil(
        [&] { return player.currentIndex() == 1 && player.state().processingState == ProcessingState::ready; }));
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    EXPECT_NEAR(double(player.position().count()), 300.0, 5.0);
}

TEST_F(MpvAudioPlayerTest, StopAndANewLoadDropWhatWasQueued)
{
    MpvAudioPlayer player(QStringLiteral("null"));
    std::vector<int> indexes;
    QObject::connect(&player, &AudioPlayer::currentIndexChanged, &player, [&](int index) { indexes.push_back(index); });
    // Nothing loaded: nothing to queue behind.
    EXPECT_THROW(player.appendFile(wav("alone.wav", 100ms)), AudioPlayerException);

    // Long enough that a busy machine cannot let the first file end before the stop.
    await(player.setFilePath(wav("a.wav", 5000ms), false));
    player.appendFile(wav("b.wav", 300ms));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.playing(); }));
    player.stop();
    EXPECT_FALSE(player.currentIndex().has_value());

    await(player.setFilePath(wav("c.wav", 300ms), false));
    player.appendFile(wav("d.wav", 200ms));
    // Replaces the source before anything was played, so both the file loaded before and the one
    // queued behind it must go.
    await(player.setFilePath(wav("e.wav", 300ms), false));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.processingState() == ProcessingState::completed; }));
    // Moving on to a queued file would have told index 1, so an empty list shows that neither
    // b.wav nor d.wav was reached.
    EXPECT_TRUE(indexes.empty());
    // The last file loaded has 300 ms. Had d.wav still followed, the position would have ended at
    // 200 ms.
    EXPECT_NEAR(double(player.position().count()), 300.0, 5.0);
}

namespace {
// A Qt message handler is a plain function without captures, so the list reaches it through this
// pointer. It may only be set while the list is alive.
QStringList *capturedPlaybackLog = nullptr;
void capturePlaybackLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The handler receives the messages of all categories. Wrapping the category in a QByteArray
    // makes the comparison work for a null pointer too.
    if (capturedPlaybackLog && QByteArray(context.category) == "quillwave.playback")
        capturedPlaybackLog->append(message);
}
} // namespace

TEST_F(MpvAudioPlayerTest, MpvsOwnComplaintsGoToThePlaybackLog)
{
    QStringList log;
    capturedPlaybackLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(capturePlaybackLog);
    {
        // Lives in a block of its own, so that it is destroyed while the handler is still
        // installed and its last messages are captured as well.
        MpvAudioPlayer player(QStringLiteral("null"));
        const QString garbage = _dir.filePath("noise.wav");
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x7f'));
        file.close();
        awaitFailure(player.setFilePath(garbage, true));
        // The complaint may arrive after the load has failed. The result is not checked here but
        // below, once the normal handler is back.
        waitUntil(
            [&] { return std::any_of(log.begin(), log.end(), [](const QString &m) { return m.startsWith("mpv/"); }); });
    }
    // The handler goes back first and the pointer is cleared next, both before the list leaves its
    // scope.
    qInstallMessageHandler(previous);
    capturedPlaybackLog = nullptr;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &m) { return m.startsWith("mpv/"); }))
        << log.join('\n').toStdString();
}
