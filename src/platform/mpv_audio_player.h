// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "platform/audio_player.h"
#include "utils/settlement.h"

#include <QHash>
#include <QTimer>
#include <memory>

struct mpv_handle;
struct mpv_event;

// A failure of the audio back end: it cannot start, or a file cannot be opened or played.
class AudioPlayerException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("AudioPlayerException"); }
};

// The audio player over the libmpv client API: one mpv handle, owned here, playing local files with
// no video and no user configuration. Files appended to the current one follow it without a gap
// (mpv's gapless audio). mpv's own log goes to the playback logging category.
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
    void play() override;
    void pause() override;
    void stop() override;
    void seek(std::chrono::milliseconds position) override;
    bool canQueue() const override { return true; }
    void setVolume(double volume) override;
    void appendFile(const QString &path) override;

    PlayerState state() const override { return _state; }
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds bufferedPosition() const override;
    std::optional<std::chrono::milliseconds> duration() const override { return _duration; }
    std::optional<int> currentIndex() const override;

private:
    static void _wakeup(void *context);
    void _drainEvents();
    void _handleEvent(const mpv_event &event);
    void _settleLoad(quint64 serial, const QString &error);
    void _onShutdown();
    void _onStartFile(qint64 entry);
    void _logMessage(const struct mpv_event_log_message &message);
    void _command(std::initializer_list<const char *> args, quint64 tag = 0);
    void _setPause(bool pause);
    void _updateState();
    void _setDuration(std::optional<std::chrono::milliseconds> duration);
    // Tells the position the listener hears, and the move to a queued source once it is heard.
    void _publishPosition();
    void _hearUpTo(int index);
    void _setLength(int index, std::optional<std::chrono::milliseconds> length);
    void _emitPosition(std::chrono::milliseconds position);
    struct LoadOutcome;
    // Starts opening `path` in place of everything queued; its outcome settles the returned load.
    std::shared_ptr<Settlement<LoadOutcome>> _loadFile(const QString &path, std::chrono::milliseconds start);

    mpv_handle *_mpv = nullptr;
    PlayerState _state;
    std::optional<std::chrono::milliseconds> _duration; // of the source heard now
    std::optional<double> _audioPts; // where mpv's current source is audible, in seconds
    std::chrono::milliseconds _lastPosition { -1 };
    QTimer _positionTimer;

    // Where the current source is in its life; the one place that says so.
    enum class SourceStage
    {
        none, // nothing loaded, or stopped
        opening, // handed to mpv, not open yet
        open, // open and playable
        buffering, // open, mpv waits for data
        draining, // mpv read the end of the file, the output still plays its last audio
        finished, // the last audio has been played
    };

    // A file handed to mpv: the loaded one and those appended after it, in playing order.
    struct QueuedSource
    {
        QString path;
        std::optional<qint64> entry; // mpv's playlist entry, once mpv named it
        std::optional<std::chrono::milliseconds> length;
    };

    const QString &_currentPath() const;
    bool _isOpen() const;

    QList<QueuedSource> _queue;
    int _queueIndex = 0; // the source mpv plays now
    // The source the listener hears: mpv opens the next queued file while the output still plays the
    // last moment of the one before, so this trails _queueIndex for that moment.
    int _heardIndex = 0;
    bool _queuedAfterTheEnd = false; // the newest source was queued once all before it had been heard
    quint64 _loadSerial = 0; // our number of the newest load; requests are tagged with it
    quint64 _appendSerial = 0; // our number of the newest append
    QHash<quint64, int> _appendReplies; // append number → its place in _queue, until mpv answers
    quint64 _durationAskSerial = 0;
    QHash<quint64, int> _durationAsks; // duration request → the place in _queue it asked for
    SourceStage _stage = SourceStage::none;
    qint64 _startedEntry = -1; // the entry mpv started opening last
    bool _playRequested = false;
    std::optional<std::chrono::milliseconds> _pendingSeek;
    // How the newest load ended: opened (no error), failed, or replaced by another load or a stop.
    struct LoadOutcome
    {
        QString error;
        bool interrupted = false;
    };
    std::shared_ptr<Settlement<LoadOutcome>> _load;
};
