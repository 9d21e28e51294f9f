// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/audio_player.h"
#include "utils/settlement.h"

#include <QList>
#include <QStringList>

// A scriptable player for the situations a real one cannot be made to produce on demand: a start
// that never comes, a load that hangs or fails, a rejected play request, a stale "completed".
// Every change is announced synchronously, like the real player's events.
class FakeAudioPlayer : public AudioPlayer
{
public:
    // Scripting.
    int ignoredPlayRequests = 0; // the next N play requests neither start nor fail
    std::optional<QString> playFailure; // every play request fails with Exception(text)
    int failingLoads = 0; // the next N loads fail with Exception("cannot open")
    bool hangLoads = false; // loads without preloading never finish (until releaseLoads)
    bool hangPreloadingLoads = false; // the same for loads with preloading
    std::chrono::milliseconds fileDuration { 1000 }; // what a preloading load yields

    // What was asked of it.
    QStringList loadedPaths;
    QList<bool> preloadFlags;
    int playRequests = 0;
    int pauseRequests = 0;
    int stopRequests = 0;
    QList<std::chrono::milliseconds> seeks;

    // Driving it from a test.
    void setState(PlayerState state);
    void finish() { setState({ _state.playing, ProcessingState::completed }); }
    void emitPosition(std::chrono::milliseconds position);
    void emitDuration(std::optional<std::chrono::milliseconds> duration);
    void releaseLoads() { _release.wake(); }

    QCoro::Task<std::optional<std::chrono::milliseconds>> setFilePath(QString path, bool preload) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(std::chrono::milliseconds position) override;

    PlayerState state() const override { return _state; }
    std::chrono::milliseconds position() const override { return _position; }
    std::chrono::milliseconds bufferedPosition() const override { return _duration.value_or(_position); }
    std::optional<std::chrono::milliseconds> duration() const override { return _duration; }
    std::optional<int> currentIndex() const override { return _hasSource ? std::optional(0) : std::nullopt; }

private:
    PlayerState _state;
    std::chrono::milliseconds _position { 0 };
    std::optional<std::chrono::milliseconds> _duration;
    bool _hasSource = false;
    Wakeup _release;
};
