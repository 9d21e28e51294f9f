// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "platform/audio_player.h"

#include <QHash>
#include <QTimer>

struct mpv_handle;
struct mpv_event;

// A failure of the audio back end: it cannot start, or a file cannot be opened or played.
class AudioPlayerException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("AudioPlayerException"); }
};

// The audio player over the libmpv client API: one mpv handle, owned here, playing one local file
// at a time with no video and no user configuration.
//
// Threading: UI thread only. mpv decodes and plays on its own threads; its wake-up callback only
// queues the draining of its events onto this object's thread, so every signal comes from there.
class MpvAudioPlayer : public AudioPlayer
{
    Q_OBJECT

public:
    // Sound servers first, then the bare device; "null" last so that a machine without sound still
    // plays (silently, in real time) instead of failing every file.
    static inline const QString DefaultAudioOutput = QStringLiteral("pipewire,pulse,alsa,null");

    // Fails with AudioPlayerException when mpv cannot be created or initialised.
    explicit MpvAudioPlayer(const QString &audioOutput = DefaultAudioOutput, QObject *parent = nullptr);
    ~MpvAudioPlayer() override;

    // Creates and initialises mpv once and shuts it down again; the failure text when that fails.
    // Needs the Qt application object to exist (it resets LC_NUMERIC, which mpv requires to be "C").
    static std::optional<QString> probe();

    QCoro::Task<std::optional<std::chrono::milliseconds>> setFilePath(QString path, bool preload) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;

    PlayerState state() const override { return _state; }
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds bufferedPosition() const override;
    std::optional<std::chrono::milliseconds> duration() const override { return _duration; }
    std::optional<int> currentIndex() const override;

signals:
    // Internal: the opening started by load number `serial` has succeeded or failed (see _loadOutcomes).
    void _loadSettled(quint64 serial);

private:
    static void _wakeup(void *context);
    void _drainEvents();
    void _handleEvent(const mpv_event &event);
    void _settleLoad(quint64 serial, const QString &error);
    void _command(std::initializer_list<const char *> args, quint64 tag = 0);
    void _setPause(bool pause);
    void _updateState();
    void _setDuration(std::optional<std::chrono::milliseconds> duration);
    void _pollPosition();
    void _emitPosition(std::chrono::milliseconds position);
    quint64 _loadFile(const QString &path, std::chrono::milliseconds start);

    mpv_handle *_mpv = nullptr;
    PlayerState _state;
    std::optional<std::chrono::milliseconds> _duration;
    std::optional<double> _timePos; // mpv's latest playback position, in seconds
    std::chrono::milliseconds _lastPosition { -1 };
    QTimer _positionTimer;

    QString _currentPath;
    quint64 _loadSerial = 0; // our number of the newest load; requests are tagged with it
    std::optional<qint64> _currentEntry; // mpv's playlist entry of the current source, once mpv named it
    bool _hasSource = false;
    qint64 _startedEntry = -1; // the entry mpv started opening last
    bool _playRequested = false;
    bool _fileLoaded = false;
    bool _pausedForCache = false;
    bool _endOfFileReached = false; // mpv says the file ended, the output may still be draining
    bool _completed = false;
    std::optional<std::chrono::milliseconds> _pendingSeek;
    QHash<quint64, QString> _loadOutcomes; // load → error text, empty on success
};
