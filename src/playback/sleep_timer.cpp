// SPDX-License-Identifier: GPL-3.0-or-later
#include "sleep_timer.h"

#include "platform/audio_player.h"
#include "playback/reading_session.h"
#include "utils/logging.h"

#include <QCoro/QCoroTimer>
#include <algorithm>

SleepTimer::SleepTimer(ReadingSession &session, AudioPlayer &player, PlaybackTimings timings, QObject *parent)
    : QObject(parent)
    , _session(session)
    , _player(player)
    , _timings(timings)
{
    _ticker.setInterval(std::max(std::chrono::milliseconds(10), _timings.sleepTimerMinute / 60));
    connect(&_ticker, &QTimer::timeout, this, &SleepTimer::_onTick);
    connect(&_session, &ReadingSession::stateChanged, this, &SleepTimer::_onState);
    connect(&_session, &ReadingSession::stateChanged, &_sessionChanged, &Wakeup::wake);
}

void SleepTimer::set(bool enabled, int minutes)
{
    minutes = std::max(1, minutes);
    if (enabled == _enabled && minutes == _minutes)
        return;
    const bool running = _counting || _fade.isRunning();
    _enabled = enabled;
    _minutes = minutes;
    _callOffFade();
    if (!enabled)
        stopCountdown();
    else if (running)
        restartCountdown();
    emit changed();
}

std::optional<std::chrono::milliseconds> SleepTimer::remaining() const
{
    if (!_counting && !_fade.isRunning())
        return std::nullopt;
    // Told in real minutes, whatever the length of the timer's own minute.
    const auto left = std::max(_left, std::chrono::milliseconds(0));
    return std::chrono::milliseconds(left.count() * 60000 / std::max<qint64>(1, _timings.sleepTimerMinute.count()));
}

void SleepTimer::_callOffFade()
{
    if (!_fade.isRunning())
        return;
    // A fade in progress is called off; the volume comes back at once.
    _fade.stop();
    _player.setVolume(1.0);
}

void SleepTimer::restartCountdown()
{
    const bool wasPaused = std::exchange(_pausedReading, false);
    _callOffFade();
    if (!_enabled) {
        if (wasPaused)
            emit changed();
        return;
    }
    _left = _minutes * _timings.sleepTimerMinute;
    _counting = true;
    _lastTick.start();
    _ticker.start();
    emit changed();
}

void SleepTimer::stopCountdown()
{
    _callOffFade();
    const bool wasSaying = _counting || _pausedReading;
    _counting = false;
    _pausedReading = false;
    _ticker.stop();
    if (wasSaying)
        emit changed();
}

void SleepTimer::_onState()
{
    // Playing again after the timer's pause, by any way (the desktop's controls too).
    if (_session.currentState().status == PlaybackStatus::playing && _enabled && !_counting && !_fade.isRunning())
        restartCountdown();
}

void SleepTimer::_onTick()
{
    const auto elapsed = std::chrono::milliseconds(_lastTick.restart());
    // Only listening counts: paused, failed or waiting for audio, the countdown holds.
    if (!_counting || _session.currentState().status != PlaybackStatus::playing)
        return;
    _left -= elapsed;
    emit changed();
    if (_left > std::chrono::milliseconds(0) || _fade.isRunning())
        return;
    _ticker.stop();
    _counting = false;
    _fade.start([this](OwnedTask::Stop stop) { return _fadeOutAndPause(std::move(stop)); });
}

QCoro::Task<> SleepTimer::_fadeOutAndPause(OwnedTask::Stop stop)
{
    constexpr int Steps = 20;
    const auto sounding = [this] {
        const PlaybackStatus status = _session.currentState().status;
        return status == PlaybackStatus::playing || status == PlaybackStatus::synthesizing;
    };
    for (int step = 1; step <= Steps; ++step) {
        // Paused, stopped or failed meanwhile: nothing left to fade.
        if (!sounding())
            break;
        _player.setVolume(1.0 - double(step) / Steps);
        co_await QCoro::sleepFor(_timings.sleepTimerFadeOut / Steps);
        if (stop->raised)
            co_return;
    }
    // Between two chunks the next one is on its way: pause it as soon as it plays.
    for (int wait = 0; wait < 100 && _session.currentState().status == PlaybackStatus::synthesizing; ++wait) {
        co_await _sessionChanged.next(std::chrono::milliseconds(100));
        if (stop->raised)
            co_return;
    }
    const bool pausing = _session.currentState().status == PlaybackStatus::playing;
    if (pausing)
        co_await _session.pause(); // never fails: a failure is the session's to show
    if (stop->raised)
        co_return;
    _pausedReading = pausing;
    _player.setVolume(1.0);
    emit changed();
}
