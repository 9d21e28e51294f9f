// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_player.h"

#include "models/app_exception.h"

// Supplies the default for players that cannot queue, which is to throw, and the text form of the
// processing states. Callers should ask canQueue() first.
void AudioPlayer::appendFile(const QString &path)
{
    throw Exception(QStringLiteral("This player cannot queue %1").arg(path));
}

QString toString(ProcessingState state)
{
    switch (state) {
    case ProcessingState::idle:
        return QStringLiteral("ProcessingState.idle");
    case ProcessingState::loading:
        return QStringLiteral("ProcessingState.loading");
    case ProcessingState::buffering:
        return QStringLiteral("ProcessingState.buffering");
    case ProcessingState::ready:
        return QStringLiteral("ProcessingState.ready");
    case ProcessingState::completed:
        return QStringLiteral("ProcessingState.completed");
    }
    // Reached only by a value outside the enumeration; a new state needs its own case.
    return {};
}
