// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/playback_state.h"
#include "models/storage_exceptions.h"
#include "models/voice_model.h"
#include "speech/tts_engine.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class AudioPlayer;
class ChunkStream;
class AudioSession;
class DatabaseRepository;
class QuillwaveAudioHandler;
struct PlayerState;
struct TextChunk;

// The time limits of preparing and starting a chunk. Tests shorten them; the program uses these.
struct PlaybackTimings
{
    std::chrono::milliseconds startConfirmation { 8000 }; // the player must report playing within this
    std::chrono::milliseconds loadLimit { 15000 }; // loading a chunk's file
    std::chrono::milliseconds reloadLoadLimit { 25000 }; // loading the copy after a failed load
    std::chrono::milliseconds fallbackReloadLimit { 25000 }; // reloading when the start was not confirmed
    std::chrono::milliseconds readableFilePollInterval { 100 };
    int readableFilePolls = 20;
    // The sleep timer's minute and its fade-out; tests shorten them instead of waiting.
    std::chrono::milliseconds sleepTimerMinute { 60000 };
    std::chrono::milliseconds sleepTimerFadeOut { 4000 };
    // How long before the end of a chunk the next one, when it is ready, is queued in the player;
    // short, so that a change of speed or voice still reaches the next chunk.
    std::chrono::milliseconds queueNextWithin { 3000 };
    // How many chunks after the one playing the engine prepares while it plays.
    int lookAheadChunks = 3;
};

// Reads a document aloud chunk by chunk: makes the audio session and the speech engine ready,
// fetches the chunk, gets its WAV file (cache or synthesis), loads it, starts it and confirms that
// it started (with one stop-reload-play fallback), advances on its own at the end of a chunk, and
// saves the reading position as each chunk starts, on pause, on stop and at the end. Every change goes out on
// stateChanged.
//
// With an engine that prepares ahead and a player that queues, listening does not wait: a chunk
// that is being synthesised starts with its first part and the others follow without a gap; while
// a chunk plays the next ones are made at low priority, and the next is queued in the player just
// before the end, so the advance is seamless. The sleep timer pauses playback (after a fade) once
// its minutes of listening have passed since the last play or resume.
//
// Threading: UI thread only, no locks. Overlapping requests are ordered by a generation counter:
// a newer request or stop makes an older preparation end silently. One controller lives for the
// whole run; it holds its collaborators by reference.
class PlaybackController : public QObject
{
    Q_OBJECT

public:
    PlaybackController(QuillwaveAudioHandler &audioHandler, AudioPlayer &audioPlayer, DatabaseRepository &repository,
                       VoiceModel defaultVoiceModel, TtsEngine &ttsEngine, AudioSession *audioSession = nullptr,
                       PlaybackTimings timings = {}, QObject *parent = nullptr);

    // The voice id written into cache keys and file names.
    QString voiceId() const { return _voiceId; }
    void setVoiceId(const QString &voiceId);
    double speed() const { return _speed; }
    QString documentTitle() const { return _documentTitle; }
    void setDocumentTitle(const QString &title) { _documentTitle = title; }
    const std::optional<VoiceModel> &selectedVoiceModel() const { return _selectedVoiceModel; }
    PlaybackState currentState() const { return _currentState; }
    // The document being read (given to the last play), and its number of chunks; none once it
    // was released.
    std::optional<qint64> currentDocumentId() const { return _currentDocumentId; }
    qint64 totalChunks() const { return _totalChunks; }
    // Whether a document is being read: preparing, playing or paused.
    bool isReading() const;

    // None of these fails: a failure is logged and published as the state's error (see _guarded).
    // Completes when the chunk is playing or has failed.
    QCoro::Task<> play(qint64 documentId, qint64 chunkIndex);
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> stop();
    QCoro::Task<> nextChunk();
    QCoro::Task<> previousChunk();
    // Ignores a speed that SpeedValidator rejects; the next synthesised chunk uses the new one.
    void setSpeed(double speed);
    // Takes effect at the next chunk.
    void setVoiceModel(const VoiceModel &voiceModel);
    // The document is going away (deleted): when it is the one being read, reading stops without
    // saving a position and the controller forgets it. Never fails.
    void releaseDocument(qint64 documentId);

    // The sleep timer from the settings; a change applies at once: switched off, it stops counting
    // (and any fade); with new minutes, a running countdown starts again from them.
    void setSleepTimer(bool enabled, int minutes);
    bool sleepTimerEnabled() const { return _sleepEnabled; }
    // Listening time left before the sleep timer pauses, while it counts down.
    std::optional<std::chrono::milliseconds> sleepTimerRemaining() const;
    // True from the sleep timer's pause until playback starts again.
    bool pausedBySleepTimer() const { return _pausedBySleepTimer; }

signals:
    // Every published state, to the listeners connected at the time; nothing is replayed.
    void stateChanged(const PlaybackState &state);
    // The sleep timer's remaining time or pausedBySleepTimer changed.
    void sleepTimerChanged();
    // The speed or the voice changed.
    void speechChanged();
    // A reading position was stored (as a chunk starts, on pause, on stop, at the end).
    void readingPositionSaved(qint64 documentId, qint64 chunkIndex);
    // A reading position could not be stored because of the storage (full, read-only, held by
    // another program); reading goes on regardless.
    void readingPositionNotSaved(qint64 documentId, StorageProblem problem);

private:
    QCoro::Task<> _guarded(QCoro::Task<> work, QString failurePrefix);
    void _publishFailure(const QString &text);
    QCoro::Task<> _play(qint64 documentId, qint64 chunkIndex);
    QCoro::Task<> _pause();
    QCoro::Task<> _resume();
    QCoro::Task<> _stop();
    QCoro::Task<> _nextChunk();
    QCoro::Task<> _previousChunk();
    void _setupListeners();
    void _onPlayerState(const PlayerState &state);
    QCoro::Task<> _playChunk(qint64 documentId, qint64 chunkIndex, bool listenerRequest = true);
    QCoro::Task<> _ensureAudioSessionConfigured();
    QCoro::Task<> _ensureTtsInitialized();
    QCoro::Task<ChunkSynthesisResult> _getAudioForChunk(const TextChunk &chunk);
    QCoro::Task<std::optional<std::chrono::milliseconds>> _loadAudioDurationWithRetry(QString path);
    QCoro::Task<> _waitForReadableAudioFile(QString path);
    QCoro::Task<std::optional<std::chrono::milliseconds>> _loadAudioFromPath(QString path,
                                                                             std::chrono::milliseconds limit);
    std::optional<QString> _copyForReload(const QString &path);
    QCoro::Task<> _startPlaybackAndConfirm(qint64 chunkIndex, quint64 generation, QString path);
    void _requestPlay(qint64 chunkIndex, quint64 generation, const QString &failurePrefix);
    void _onChunkCompleted();
    QCoro::Task<> _advanceTo(qint64 documentId, qint64 chunkIndex);
    QCoro::Task<> _finishDocument(qint64 documentId, qint64 totalChunks);
    // Saved as each chunk starts, so that a program that is closed, killed or loses power while
    // reading on its own comes back at the chunk that was being read, not at the last pause.
    // Never fails: a failed write is logged.
    QCoro::Task<> _rememberPosition(qint64 documentId, qint64 chunkIndex);
    QCoro::Task<> _saveReadingPosition();
    // Stores the position; a storage that cannot take it is told (readingPositionNotSaved), any
    // other failure propagates.
    QCoro::Task<> _storePosition(qint64 documentId, qint64 chunkIndex);
    void _emitState(const PlaybackState &state);

    // Parts, look-ahead and the seamless advance.
    QCoro::Task<> _followParts(quint64 generation, std::shared_ptr<ChunkStream> stream);
    QCoro::Task<> _lookAhead(quint64 generation, qint64 documentId, qint64 fromChunk);
    QCoro::Task<> _tryQueueNext();
    void _onPlayerIndexChanged(int index);
    void _retireStream();
    void _dropQueuedNext();
    std::shared_ptr<ChunkStream> _startStream(const TextChunk &chunk);
    std::chrono::milliseconds _chunkPosition(std::chrono::milliseconds playerPosition) const;
    std::optional<std::chrono::milliseconds> _streamDuration() const;
    bool _waitingForParts() const;

    // Sleep timer.
    void _restartSleepCountdown();
    void _stopSleepCountdown();
    void _onSleepTick();
    QCoro::Task<> _fadeOutAndPause(quint64 fade);

    QuillwaveAudioHandler &_audioHandler;
    AudioPlayer &_audioPlayer;
    DatabaseRepository &_repository;
    TtsEngine &_ttsEngine;
    AudioSession &_audioSession;
    const VoiceModel _defaultVoiceModel;
    const PlaybackTimings _timings;

    std::optional<VoiceModel> _selectedVoiceModel;
    QString _voiceId = DefaultVoiceId;
    double _speed = 1.0;
    QString _documentTitle;
    std::optional<qint64> _currentDocumentId;
    qint64 _totalChunks = 0;
    PlaybackState _currentState = PlaybackState::initial();
    quint64 _playGeneration = 0;
    quint64 _activeGeneration = 0;
    bool _isLoadingChunk = false;
    bool _hasStartedPlaying = false;
    bool _isAdvancing = false;
    bool _audioSessionConfigured = false;

    // The chunk playing now: its first source's index in the player, and when it is played in
    // parts, the stream of them (parts follow one another in the player).
    int _chunkFirstIndex = 0;
    std::shared_ptr<ChunkStream> _stream;
    // The next chunk, queued in the player behind the one playing.
    struct QueuedChunk
    {
        qint64 chunkIndex;
        int playerIndex;
        QString path;
        QString text; // the chunk as shown, for the engine's word times
        std::shared_ptr<ChunkStream> stream; // when it is still being made: its parts follow the first
        bool storageFull = false; // its audio is in the temporary folder, not kept
    };
    std::optional<QueuedChunk> _queuedNext;
    bool _queueing = false;
    QString _lookAheadKey; // the voice and speed the running look-ahead works for

    bool _sleepEnabled = false;
    int _sleepMinutes = 15;
    bool _sleepCounting = false;
    std::chrono::milliseconds _sleepLeft { 0 }; // on the timer's own (shortened in tests) clock
    QElapsedTimer _sleepLastTick;
    QTimer _sleepTicker;
    quint64 _fadeGeneration = 0;
    bool _fading = false;
    bool _pausedBySleepTimer = false;
};
