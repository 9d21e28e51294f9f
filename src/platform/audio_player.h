// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// What the player is doing with its source, independent of whether it was asked to play.
enum class ProcessingState
{
    idle,
    loading,
    buffering,
    ready,
    completed
};

// The player's state as its events carry it: whether it is playing and what it does with the source.
struct PlayerState
{
    bool playing = false;
    ProcessingState processingState = ProcessingState::idle;

    friend bool operator==(const PlayerState &, const PlayerState &) = default;
};

// A player of local audio files, one for the whole run.
//
// Threading: UI thread only. Decoding and output run on the back end's own threads; every signal is
// emitted on the UI thread. A listener that connects late reads the current values first (state(),
// position(), duration()): the signals carry only changes, and that pair is the "latest state first".
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Replaces the current source with a local file. Without preloading it returns at once with no
    // duration and the file is opened in the background; with preloading it completes when the file
    // is open and yields its duration. Fails when the file cannot be opened.
    virtual QCoro::Task<std::optional<std::chrono::milliseconds>> setFilePath(QString path, bool preload) = 0;

    // A request to play; it does not prove that audio started (watch stateChanged).
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and drops the source; the player goes idle.
    virtual void stop() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;

    // Loudness from 0 (silent) to 1 (as recorded); for fading out. A player without it ignores it.
    virtual void setVolume(double volume) { Q_UNUSED(volume) }

    // Whether appendFile works: a player that cannot queue makes its caller load each file in turn.
    virtual bool canQueue() const { return false; }
    // Queues a file to follow the last queued source without a gap; when the player has already
    // finished everything, the file starts at once. currentIndexChanged tells when it begins.
    virtual void appendFile(const QString &path);

    virtual PlayerState state() const = 0;
    bool playing() const { return state().playing; }
    ProcessingState processingState() const { return state().processingState; }
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds bufferedPosition() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;
    // The player's own speed, never changed by the program: speed is applied at synthesis.
    virtual double speed() const { return 1.0; }
    // Index of the current source in the player's list: 0 for the file set last, 1 for the first
    // file appended after it, and so on.
    virtual std::optional<int> currentIndex() const = 0;

signals:
    // Every change of the playing flag or the processing state.
    void stateChanged(PlayerState state);
    // About every 100 ms while playing, and on load, seek and stop; a repeated value is not sent.
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    // One event per change of anything the media session shows (state, duration, source, seek).
    void playbackEvent();
    // The player moved on to the next queued source (position and duration are now that source's).
    void currentIndexChanged(int index);
};

QString toString(ProcessingState state);
