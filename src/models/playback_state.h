// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <chrono>
#include <optional>

// The phase of playback.
enum class PlaybackStatus
{
    idle,
    synthesizing,
    playing,
    paused,
    error
};

namespace PlaybackStatuses {
// "PlaybackStatus.playing" (made from the screens' names in reading_state.cpp).
QString toString(PlaybackStatus status);
} // namespace PlaybackStatuses

// The immutable snapshot of playback that the reading session publishes after every change.
// A change is a new snapshot made with copyWith.
struct PlaybackState
{
    PlaybackStatus status = PlaybackStatus::idle;
    qint64 currentChunkIndex = 0;
    std::chrono::milliseconds position { 0 };
    std::optional<std::chrono::milliseconds> duration;
    std::optional<QString> error;
    bool storageFull = false;
    // Idle because the document was read to the end (its last chunk finished, or next went past it).
    bool finished = false;
    // When each word of the chunk's text ends, in milliseconds of its audio, one entry per word;
    // empty when the voice does not report word times (the highlight is estimated then).
    QList<qint64> wordEnds;

    // Idle at chunk 0 with nothing known: what the controller and the reader start from.
    static PlaybackState initial() { return PlaybackState {}; }

    // Chunk index, error, storageFull and the word ends are carried over; a duration not given keeps the old one,
    // so a known duration cannot be cleared.
    PlaybackState copyWith(std::optional<PlaybackStatus> newStatus = std::nullopt,
                           std::optional<std::chrono::milliseconds> newPosition = std::nullopt,
                           std::optional<std::chrono::milliseconds> newDuration = std::nullopt) const;

    // For logging only.
    QString toString() const;

    friend bool operator==(const PlaybackState &, const PlaybackState &) = default;
};

size_t qHash(const PlaybackState &state, size_t seed = 0);

Q_DECLARE_METATYPE(PlaybackState)
