// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_audio_player.h"

#include "models/app_exception.h"

#include <QCoro/QCoroSignal>

using namespace std::chrono_literals;

// Plays nothing: requests are recorded and answered by updating the stored state and emitting
// signals before control returns. State changes go through setState, which drops a repeat of the
// current state. A load goes from loading to ready, or to idle with an exception, and may wait in
// between on _release.
void FakeAudioPlayer::setState(PlayerState state)
{
    if (state == _state)
        return;
    _state = state;
    emit stateChanged(state);
    emit playbackEvent();
}

void FakeAudioPlayer::emitPosition(std::chrono::milliseconds position)
{
    _position = position;
    emit positionChanged(position);
}

void FakeAudioPlayer::emitDuration(std::optional<std::chrono::milliseconds> duration)
{
    _duration = duration;
    emit durationChanged(duration);
    emit playbackEvent();
}

QCoro::Task<std::optional<std::chrono::milliseconds>> FakeAudioPlayer::setFilePath(QString path, bool preload)
{
    loadedPaths << path;
    preloadFlags << preload;
    _hasSource = true;
    _position = 0ms;
    // Keeps the playing flag, so a play request made while the load waits still holds when it
    // reaches ready.
    setState({ _state.playing, ProcessingState::loading });
    if (preload ? hangPreloadingLoads : hangLoads)
        co_await _release.next();
    // Checked after the wait, so a held load fails only once released. With failingLoads at 1,
    // this load throws and the next one does not.
    if (failingLoads > 0) {
        --failingLoads;
        _hasSource = false;
        setState({ _state.playing, ProcessingState::idle });
        throw Exception(QStringLiteral("cannot open %1").arg(path));
    }
    setState({ _state.playing, ProcessingState::ready });
    if (!preload)
        co_return std::nullopt;
    // Stored and returned without durationChanged; a test sends that signal through emitDuration.
    _duration = fileDuration;
    co_return fileDuration;
}

void FakeAudioPlayer::play()
{
    // Counted before the failure and ignore checks, so rejected requests are counted too.
    ++playRequests;
    if (playFailure)
        throw Exception(*playFailure);
    if (ignoredPlayRequests > 0) {
        --ignoredPlayRequests;
        return;
    }
    setState({ true, _state.processingState });
}

void FakeAudioPlayer::pause()
{
    ++pauseRequests;
    setState({ false, _state.processingState });
}

void FakeAudioPlayer::stop()
{
    ++stopRequests;
    _hasSource = false;
    _position = 0ms;
    setState({ false, ProcessingState::idle });
    emit playbackEvent(); // the source is gone even when the state was idle already
}

void FakeAudioPlayer::seek(std::chrono::milliseconds position)
{
    seeks << position;
    _position = position;
    emit playbackEvent();
}
