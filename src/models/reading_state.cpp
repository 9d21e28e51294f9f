// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_state.h"

namespace ReadingState {

// Maps the playback and resume enumerations onto their QML counterparts and derives the written
// forms from those. Each toString converts its value first and then takes the key with a small
// first letter, so renaming a key also changes the text.
Status fromPlaybackStatus(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::idle:
        return Status::Idle;
    case PlaybackStatus::synthesizing:
        return Status::Synthesizing;
    case PlaybackStatus::playing:
        return Status::Playing;
    case PlaybackStatus::paused:
        return Status::Paused;
    case PlaybackStatus::error:
        return Status::Error;
    }
    // Only a value outside the enumeration gets here.
    return Status::Idle;
}

Resume fromResumeOption(ResumeOption option)
{
    switch (option) {
    case ResumeOption::none:
        return Resume::None;
    case ResumeOption::continueOrRestart:
        return Resume::ContinueOrRestart;
    case ResumeOption::completedRestart:
        return Resume::CompletedRestart;
    }
    return Resume::None;
}

} // namespace ReadingState

QString PlaybackStatuses::toString(PlaybackStatus status)
{
    // For playing, the key "Playing" becomes "playing", and the result is
    // "PlaybackStatus.playing".
    return QStringLiteral("PlaybackStatus.") + ReadingState::name(ReadingState::fromPlaybackStatus(status));
}

QString toString(ResumeOption option)
{
    return QStringLiteral("ResumeOption.") + ReadingState::name(ReadingState::fromResumeOption(option));
}
