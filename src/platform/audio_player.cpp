// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_player.h"

#include "models/app_exception.h"

QCoro::Task<> AudioPlayer::appendFile(QString path)
{
    throw Exception(QStringLiteral("This player cannot queue %1").arg(path));
    co_return;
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
    return {};
}
