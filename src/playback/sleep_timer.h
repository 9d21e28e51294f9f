// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/owned_task.h"
#include "playback/playback_timings.h"
#include "utils/settlement.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

class AudioPlayer;
class ReadingSession;

// Pauses reading (after a fade) once its minutes of listening have passed since the last play or
// resume. It watches the session's state (only listening counts down) and pauses it as the pause
// button does. The session tells it when a countdown starts again (play, resume) or ends (stop).
// UI thread.
class SleepTimer : public QObject
{
    Q_OBJECT

public:
    SleepTimer(ReadingSession &session, AudioPlayer &player, PlaybackTimings timings, QObject *parent = nullptr);

    // A change applies at once: switched off, it stops counting (and any fade); with new minutes,
    // a running countdown starts again from them.
    void set(bool enabled, int minutes);
    bool enabled() const { return _enabled; }
    // Listening time left, in real minutes, while it counts down.
    std::optional<std::chrono::milliseconds> remaining() const;
    // True from the timer's pause until playback starts again.
    bool pausedReading() const { return _pausedReading; }

    // Reading starts or resumes: the countdown starts from the full minutes.
    void restartCountdown();
    // Reading stopped: nothing counts any more.
    void stopCountdown();

signals:
    void changed();

private:
    void _onState();
    void _onTick();
    void _callOffFade();
    QCoro::Task<> _fadeOutAndPause(OwnedTask::Stop stop);

    ReadingSession &_session;
    AudioPlayer &_player;
    const PlaybackTimings _timings;
    bool _enabled = false;
    int _minutes = 15;
    bool _counting = false;
    std::chrono::milliseconds _left { 0 }; // on the timer's own (shortened in tests) clock
    QElapsedTimer _lastTick;
    QTimer _ticker;
    Wakeup _sessionChanged; // the fade-out waits on it for the next chunk to start
    OwnedTask _fade;
    bool _pausedReading = false;
};
