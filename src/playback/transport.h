// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/owned_task.h"
#include "playback/playback_timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class AudioPlayer;
struct PlayerState;

// The player's side of reading a chunk: loads its file (waiting until the worker's file is
// readable, retrying once from a copy), starts it and confirms from the player's own state that it
// started (with one stop-reload-play fallback), and tells when the chunk has played to its end.
// One phase says where it stands, in place of a flag per question. UI thread.
class Transport : public QObject
{
    Q_OBJECT

public:
    enum class Phase
    {
        idle, // nothing of the reading in the player
        loading, // a chunk's file is being prepared and loaded
        starting, // loaded and asked to play; not yet heard
        sounding, // heard playing
        paused, // held by the listener
        ended, // played to its end; what comes next is the session's
    };

    // moreToCome: whether parts of the chunk are still to be queued, so that the player running out
    // is a wait, not the end.
    Transport(AudioPlayer &player, PlaybackTimings timings, std::function<bool()> moreToCome,
              QObject *parent = nullptr);

    Phase phase() const { return _phase; }
    // The chunk in the player belongs to the current request: loaded, starting or heard.
    bool holdsChunk() const
    {
        return _phase == Phase::starting || _phase == Phase::sounding || _phase == Phase::paused;
    }

    // A new chunk is on its way; whatever the player does meanwhile is not its end.
    void beginLoading() { _phase = Phase::loading; }
    // The player plays the next chunk already, queued behind the last one.
    void continuedSeamlessly() { _phase = Phase::sounding; }
    // Stops the player; nothing of the reading is left in it.
    void stop();
    // Forgets the chunk without a word to the player (a failed start leaves it as it is).
    void reset() { _phase = Phase::idle; }
    void pause();
    void resume();

    // The length of the file once loaded (none when the player could not tell yet).
    QCoro::Task<std::optional<std::chrono::milliseconds>> load(QString path);
    // Starts the loaded chunk and waits for the player to confirm. A refused play request is told
    // to refused and the wait goes on (the fallback may still start it). Returns early, without
    // reloading, when stop is raised or the player was paused meanwhile.
    QCoro::Task<> startAndConfirm(QString path, OwnedTask::Stop stop, std::function<void(QString)> refused);

    // The chunk played to its end (checked once more when the last part was queued late).
    void checkEnded();

signals:
    void ended();

private:
    void _onPlayerState(const PlayerState &state);
    QCoro::Task<> _waitForReadableFile(QString path);
    QCoro::Task<std::optional<std::chrono::milliseconds>> _loadFrom(QString path, std::chrono::milliseconds limit);
    std::optional<QString> _copyForReload(const QString &path);
    void _requestPlay(const std::function<void(QString)> &refused, const QString &prefix);

    AudioPlayer &_player;
    const PlaybackTimings _timings;
    std::function<bool()> _moreToCome;
    Phase _phase = Phase::idle;
};
