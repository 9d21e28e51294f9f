// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/playback_state.h"
#include "models/reading_state.h"
#include "support/coro_helpers.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Checks the playback state as a plain value: its starting values, comparison, hashing, partial
// copies and text form, and how its status and the resume options are translated for the screens.
// The tests start from this one sample, whose fields differ from the initial state except for the
// absent error, so a field that is lost or reset shows up. Each call returns a new object, so a
// test can change its own without affecting the others.
PlaybackState playingState()
{
    return PlaybackState { .status = PlaybackStatus::playing,
                           .currentChunkIndex = 4,
                           .position = 1500ms,
                           .duration = 3200ms,
                           .error = std::nullopt,
                           .storageFull = true };
}

} // namespace

TEST(PlaybackState, InitialIsIdleAtChunkZeroWithNothingKnown)
{
    const PlaybackState initial = PlaybackState::initial();
    EXPECT_EQ(initial.status, PlaybackStatus::idle);
    EXPECT_EQ(initial.currentChunkIndex, 0);
    EXPECT_EQ(initial.position, 0ms);
    // Unknown is not the same as zero: the duration is absent until it is known, while the
    // position starts at 0 ms.
    EXPECT_FALSE(initial.duration.has_value());
    EXPECT_FALSE(initial.error.has_value());
    EXPECT_FALSE(initial.storageFull);
}

TEST(PlaybackState, EqualityAndHashCoverEverySixFields)
{
    EXPECT_EQ(playingState(), playingState());
    EXPECT_EQ(qHash(playingState()), qHash(playingState()));

    // Each entry changes a single field of the sample. Duration appears twice, once with another
    // value and once absent, and the error becomes an empty text, which must still differ from no
    // error at all.
    const std::vector<std::pair<const char *, std::function<void(PlaybackState &)>>> changes {
        { "status", [](PlaybackState &s) { s.status = PlaybackStatus::paused; } },
        { "chunk", [](PlaybackState &s) { s.currentChunkIndex = 5; } },
        { "position", [](PlaybackState &s) { s.position = 1501ms; } },
        { "duration", [](PlaybackState &s) { s.duration = 3201ms; } },
        { "no duration", [](PlaybackState &s) { s.duration.reset(); } },
        { "error", [](PlaybackState &s) { s.error = QString(); } },
        { "storageFull", [](PlaybackState &s) { s.storageFull = false; } },
    };
    QSet<PlaybackState> distinct { playingState() };
    for (const auto &[name, change] : changes) {
        PlaybackState other = playingState();
        change(other);
        EXPECT_NE(other, playingState()) << name;
        distinct.insert(other);
    }
    // The sample and its seven variants make eight entries. A field left out of the comparison
    // would make two of them equal, and the set would come out smaller.
    EXPECT_EQ(distinct.size(), qsizetype(changes.size() + 1));
}

TEST(PlaybackState, CopyWithKeepsWhatIsNotGiven)
{
    PlaybackState withError = playingState();
    // The sample has no error, so one is set here; otherwise a copy that dropped it would go
    // unnoticed.
    withError.error = QStringLiteral("boom");

    const PlaybackState paused = withError.copyWith(PlaybackStatus::paused);
    EXPECT_EQ(paused.status, PlaybackStatus::paused);
    EXPECT_EQ(paused.currentChunkIndex, 4);
    EXPECT_EQ(paused.position, 1500ms);
    EXPECT_EQ(paused.duration, 3200ms);
    EXPECT_EQ(paused.error, QStringLiteral("boom"));
    EXPECT_TRUE(paused.storageFull);

    // A known duration cannot be cleared by a copy.
    const PlaybackState idle = playingState().copyWith(PlaybackStatus::idle, 0ms);
    EXPECT_EQ(idle.status, PlaybackStatus::idle);
    EXPECT_EQ(idle.position, 0ms);
    EXPECT_EQ(idle.duration, 3200ms);

    // The arguments are status, position and duration in that order, and std::nullopt skips one,
    // keeping its old value.
    EXPECT_EQ(playingState().copyWith(std::nullopt, std::nullopt, 9000ms).duration, 9000ms);
}

TEST(PlaybackState, TextFormNamesTheStatus)
{
    EXPECT_EQ(PlaybackStatuses::toString(PlaybackStatus::synthesizing), "PlaybackStatus.synthesizing");
    const QString text = playingState().toString();
    // Only the start and the end are compared, which leaves the written form of the times between
    // them open.
    EXPECT_TRUE(text.startsWith("PlaybackState(status: PlaybackStatus.playing, chunk: 4, position: "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("storageFull: true)")) << text.toStdString();
}

// Every status and resume question reaches the screens as its own enumerator, and the written
// forms come from the same keys.
TEST(PlaybackState, EveryStatusHasItsScreenStateAndWrittenForm)
{
    struct Case
    {
        PlaybackStatus status;
        ReadingState::Status shown;
        const char *text;
    };
    // Each row ties a status to its screen counterpart and its text, so a status mapped to its
    // neighbour fails with its own name in the message.
    for (const Case &c :
         { Case { PlaybackStatus::idle, ReadingState::Status::Idle, "PlaybackStatus.idle" },
           Case { PlaybackStatus::synthesizing, ReadingState::Status::Synthesizing, "PlaybackStatus.synthesizing" },
           Case { PlaybackStatus::playing, ReadingState::Status::Playing, "PlaybackStatus.playing" },
           Case { PlaybackStatus::paused, ReadingState::Status::Paused, "PlaybackStatus.paused" },
           Case { PlaybackStatus::error, ReadingState::Status::Error, "PlaybackStatus.error" } }) {
        EXPECT_EQ(ReadingState::fromPlaybackStatus(c.status), c.shown) << c.text;
        EXPECT_EQ(PlaybackStatuses::toString(c.status), c.text);
    }
    EXPECT_EQ(ReadingState::fromResumeOption(ResumeOption::completedRestart), ReadingState::Resume::CompletedRestart);
    EXPECT_EQ(toString(ResumeOption::none), "ResumeOption.none");
    EXPECT_EQ(toString(ResumeOption::continueOrRestart), "ResumeOption.continueOrRestart");
    // The screen's name has no type prefix, unlike the text form of the same option just above.
    EXPECT_EQ(ReadingState::name(ReadingState::Resume::ContinueOrRestart), "continueOrRestart");
}
