// SPDX-License-Identifier: GPL-3.0-or-later
#include "temporary_audio_sweeper.h"

#include "models/playback_state.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"

TemporaryAudioSweeper::TemporaryAudioSweeper(ReadingSession &controller, const CacheManager &cacheManager,
                                             QObject *parent)
    : QObject(parent)
    , _controller(controller)
    , _cacheManager(cacheManager)
{
    connect(&_controller, &ReadingSession::stateChanged, this, &TemporaryAudioSweeper::_onState);
}

void TemporaryAudioSweeper::_onState(const PlaybackState &state)
{
    const std::optional<qint64> documentId = _controller.currentDocumentId();
    std::optional<std::pair<qint64, qint64>> now;
    if (documentId
        && (state.status == PlaybackStatus::playing || state.status == PlaybackStatus::paused
            || state.status == PlaybackStatus::synthesizing))
        now = std::make_pair(*documentId, state.currentChunkIndex);
    // Only a chunk that was heard, and only once playback left it: a chunk being made (by the
    // look-ahead, say) is never pulled from under its synthesis.
    if (_heard && _heard != now)
        _cacheManager.removeTemporaryChunk(_heard->first, _heard->second);
    if (state.status == PlaybackStatus::playing || state.status == PlaybackStatus::paused)
        _heard = now;
    else if (_heard != now)
        _heard.reset();
}
