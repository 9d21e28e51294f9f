// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback_state.h"

// Makes changed snapshots of playback, writes them as text and hashes them. An argument left out
// of copyWith keeps the old value. The hash takes in the same fields that the defaulted equality
// compares, so keep the two in step when a field is added.
PlaybackState PlaybackState::copyWith(std::optional<PlaybackStatus> newStatus,
                                      std::optional<std::chrono::milliseconds> newPosition,
                                      std::optional<std::chrono::milliseconds> newDuration) const
{
    // The finished flag is carried over as well, whatever the new status is.
    PlaybackState copy = *this;
    if (newStatus)
        copy.status = *newStatus;
    if (newPosition)
        copy.position = *newPosition;
    if (newDuration)
        copy.duration = newDuration;
    return copy;
}

QString PlaybackState::toString() const
{
    const QString durationText = duration ? QStringLiteral("%1ms").arg(duration->count()) : QStringLiteral("null");
    // The last three texts share one arg call, so a percent marker inside the error text is not
    // replaced.
    return QStringLiteral(
               "PlaybackState(status: %1, chunk: %2, position: %3ms, duration: %4, error: %5, storageFull: %6)")
        .arg(PlaybackStatuses::toString(status))
        .arg(currentChunkIndex)
        .arg(position.count())
        .arg(durationText, error.value_or(QStringLiteral("null")),
             storageFull ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const PlaybackState &state, size_t seed)
{
    // The has_value flags tell an unset duration from -1 ms and an unset error from an empty one,
    // as equality does.
    return qHashMulti(seed, static_cast<int>(state.status), state.currentChunkIndex, qint64(state.position.count()),
                      state.duration ? qint64(state.duration->count()) : qint64(-1), state.duration.has_value(),
                      state.error.value_or(QString()), state.error.has_value(), state.storageFull, state.finished,
                      state.wordEnds);
}
