// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/playback_state.h"
#include "models/storage_exceptions.h"
#include "models/voice_model.h"
#include "playback/owned_task.h"
#include "playback/playback_timings.h"
#include "playback/session_voices.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

class AudioPlayer;
class QTimer;
class AudioSession;
class ChunkFeeder;
class DatabaseRepository;
class PositionKeeper;
class QuillwaveAudioHandler;
class SleepTimer;
class Transport;
class TtsEngine;
struct ChunkSynthesisResult;
struct TextChunk;

// Where reading stands: the chunk, and the word being spoken in it (UTF-16 offset in its text).
struct ReadingPosition
{
    qint64 chunkIndex = 0;
    qsizetype characterOffset = 0;
    friend bool operator==(const ReadingPosition &, const ReadingPosition &) = default;
};

// The one owner of what is being read now: the document (and its title), the position, the state,
// the voice and the speed. The reader model, the now-playing bar, the media session and the sleep
// timer observe it (stateChanged, speechChanged) and call it. It reads a document aloud chunk by
// chunk through its parts: the chunk feeder makes the audio and keeps the player fed, the transport
// loads, starts and confirms it, the position keeper stores where reading stands (as each chunk
// starts, on pause, on stop and at the end), and the sleep timer pauses it after its minutes.
// A change of speed or voice is heard at once: the chunk being read is made again at the new
// setting, and what was made ahead at the old one is dropped.
//
// Threading: UI thread only, no locks. A newer request or stop raises the stop request of the
// preparation it supersedes, which then ends silently. One session lives for the whole run; it
// holds its collaborators by reference.
class ReadingSession : public QObject
{
    Q_OBJECT

public:
    ReadingSession(QuillwaveAudioHandler &audioHandler, AudioPlayer &audioPlayer, DatabaseRepository &repository,
                   VoiceModel defaultVoiceModel, TtsEngine &ttsEngine, AudioSession *audioSession = nullptr,
                   PlaybackTimings timings = {}, QObject *parent = nullptr);
    ~ReadingSession() override;

    // The voice id written into cache keys and file names.
    QString voiceId() const { return _voices.voiceId(); }
    // The voice a chunk is read in: its language's (see VoiceChooser), the selected voice reading
    // English, unknown languages and languages without a voice. The first chunk of a language
    // without a voice says so once (languageWithoutVoice). Without the list of voices, voiceId().
    QString voiceIdFor(const TextChunk &chunk);
    // Every voice and the voice chosen per language in the settings.
    void setLanguageVoices(const QList<VoiceModel> &available, const QHash<QString, QString> &perLanguage);
    // The voice chosen for one document's main language ("Read this document with…"); empty: none.
    void setDocumentVoice(qint64 documentId, const QString &mainLanguage, const QString &voiceId);
    void setVoiceId(const QString &voiceId);
    double speed() const { return _speed; }
    QString documentTitle() const { return _documentTitle; }
    void setDocumentTitle(const QString &title) { _documentTitle = title; }
    // The title of the chapter being read (empty when the document has none), told by the reader
    // model that knows the chapters; the media session and the now-playing bar show it.
    QString chapterTitle() const { return _chapterTitle; }
    void setChapterTitle(const QString &title);
    const std::optional<VoiceModel> &selectedVoiceModel() const { return _voices.selectedVoiceModel(); }
    PlaybackState currentState() const { return _state; }
    ReadingPosition position() const;
    // The document being read (given to the last play), and its number of chunks; none once it
    // was released.
    std::optional<qint64> currentDocumentId() const { return _documentId; }
    qint64 totalChunks() const { return _totalChunks; }
    // Whether a document is being read: preparing, playing or paused.
    bool isReading() const;

    // None of these fails: a failure is logged and published as the state's error (see _guarded).
    // Completes when the chunk is playing or has failed. From a character offset inside the chunk,
    // reading starts at the start of the sentence holding it: only the rest of the chunk is made,
    // and the position and the word times keep counting in the whole chunk's offsets.
    QCoro::Task<> play(qint64 documentId, qint64 chunkIndex, qsizetype characterOffset = 0);
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> stop();
    QCoro::Task<> nextChunk();
    QCoro::Task<> previousChunk();
    // By sentence: forward to the next one (the next chunk after the last); back to the start of the
    // current one, or to the one before when it started less than two seconds ago. In audio already
    // made a step is a seek by the word times; otherwise the rest of the chunk is made from there.
    QCoro::Task<> nextSentence();
    QCoro::Task<> previousSentence();
    // Ignores a speed that SpeedValidator rejects; heard at once (see the class comment).
    void setSpeed(double speed);
    void setVoiceModel(const VoiceModel &voiceModel);
    // The document is going away (deleted): when it is the one being read, reading stops without
    // saving a position and the session forgets it, its title included. Never fails.
    void releaseDocument(qint64 documentId);

    // The sleep timer from the settings (see SleepTimer::set).
    void setSleepTimer(bool enabled, int minutes);
    bool sleepTimerEnabled() const;
    std::optional<std::chrono::milliseconds> sleepTimerRemaining() const;
    bool pausedBySleepTimer() const;

    // Makes the speech engine ready for the selected voice (for the feeder's look-ahead too).
    QCoro::Task<> prepareEngine();

signals:
    // Every published state, to the listeners connected at the time; nothing is replayed.
    void stateChanged(const PlaybackState &state);
    // The sleep timer's remaining time or pausedBySleepTimer changed.
    void sleepTimerChanged();
    // The speed or the voice changed.
    void speechChanged();
    void chapterChanged();
    // A reading position was stored (as a chunk starts, on pause, on stop, at the end).
    void readingPositionSaved(qint64 documentId, qint64 chunkIndex);
    // A reading position could not be stored because of the storage (full, read-only, held by
    // another program); reading goes on regardless.
    void readingPositionNotSaved(qint64 documentId, StorageProblem problem);
    // A chunk is in a language no voice speaks; it is read with another voice. Once per language.
    void languageWithoutVoice(const QString &notice);

private:
    // A `from` for _readChunk: the chunk's last sentence (a step back from a chunk's first).
    static constexpr qsizetype LastSentence = std::numeric_limits<qsizetype>::max();

    QCoro::Task<> _guarded(QCoro::Task<> work, QString failurePrefix);
    void _publishFailure(const QString &text);
    QCoro::Task<> _play(qint64 documentId, qint64 chunkIndex, qsizetype characterOffset);
    QCoro::Task<> _pause();
    QCoro::Task<> _resume();
    QCoro::Task<> _stop();
    QCoro::Task<> _nextChunk();
    QCoro::Task<> _previousChunk();
    QCoro::Task<> _stepSentence(int direction);
    // Prepares, loads and starts one chunk, from the sentence holding `from`; a newer request raises
    // `stop` and this one ends silently.
    QCoro::Task<> _readChunk(OwnedTask::Stop stop, qint64 documentId, qint64 chunkIndex, bool listenerRequest,
                             qsizetype from = 0);
    // The word ends of the chunk read from inside, over the whole chunk's words: those before the
    // start end at 0, the others as the audio made from there says, or estimated from its length.
    QList<qint64> _tailWordEnds(std::optional<std::chrono::milliseconds> duration) const;
    QCoro::Task<> _ensureAudioSessionConfigured();
    // Supersedes the preparation under way (if any) and every loop working for the chunk playing.
    OwnedTask::Stop _supersede();
    void _onChunkEnded();
    QCoro::Task<> _advanceTo(qint64 documentId, qint64 chunkIndex);
    void _onPartsQueued();
    void _onChunkMade(const ChunkSynthesisResult &result, const QString &chunkText, bool partJustQueued);
    void _onChunkFailed(const QString &text, qint64 elapsedMs);
    void _onPlayerPosition(std::chrono::milliseconds position);
    void _onPlayerDuration(std::optional<std::chrono::milliseconds> duration);
    // The setting changed: what was made at the old one is dropped and the chunk read is made again.
    void _onSettingChanged();
    QCoro::Task<> _saveReadingPosition();
    void _emitState(const PlaybackState &state);

    QuillwaveAudioHandler &_audioHandler;
    AudioPlayer &_audioPlayer;
    DatabaseRepository &_repository;
    TtsEngine &_ttsEngine;
    AudioSession &_audioSession;
    SessionVoices _voices;
    const PlaybackTimings _timings;
    std::unique_ptr<PositionKeeper> _positions;
    std::unique_ptr<Transport> _transport;
    std::unique_ptr<ChunkFeeder> _feeder;
    std::unique_ptr<SleepTimer> _sleepTimer;

    double _speed = 1.0;
    QString _documentTitle;
    QString _chapterTitle;
    std::optional<qint64> _documentId;
    qint64 _totalChunks = 0;
    QString _chunkText; // of the chunk being read, for the word position
    qint64 _chunkTextIndex = -1; // the chunk _chunkText belongs to
    // Where in its chunk the audio being prepared or played starts (a sentence start, or 0).
    qsizetype _audioStart = 0;
    // The word times of audio that starts inside its chunk, once the engine reported them.
    QList<qint64> _audioStartWordEnds;
    PlaybackState _state = PlaybackState::initial();
    // The stop request of the chunk being prepared or read; raised when another takes its place.
    std::shared_ptr<OwnedTask::StopRequest> _reading;
    bool _audioSessionConfigured = false;
    // What reading goes on with that nobody awaits: the advance at the end of a chunk, or the chunk
    // made again at a new setting.
    OwnedTask _continuing;
    // Paused when the speed or voice changed: the chunk is made again when reading resumes.
    bool _madeAtOldSetting = false;
    // Stores the word being read every few seconds while playing.
    QTimer *_placeTimer = nullptr;
};
