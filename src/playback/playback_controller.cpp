// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback_controller.h"

#include "platform/audio_player.h"
#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/word_highlighter.h"
#include "speech/speech_text_splitter.h"
#include "speech/tts_text_preprocessor.h"
#include "storage/database_repository.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"
#include "utils/settlement.h"
#include "utils/speed_validator.h"
#include "utils/with_timeout.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Whether a player state shows that the requested start happened (or the source already ended).
bool confirmsStart(const PlayerState &state)
{
    return state.playing || state.processingState == ProcessingState::completed;
}

// Watches the player from its latest state on, so that nothing is missed between the play request
// and the wait for its confirmation.
class StartConfirmation
{
public:
    explicit StartConfirmation(AudioPlayer &player)
    {
        if (confirmsStart(player.state()))
            _confirmed.settle();
        _connection = QObject::connect(&player, &AudioPlayer::stateChanged, [this](PlayerState state) {
            if (confirmsStart(state))
                _confirmed.settle();
        });
    }
    ~StartConfirmation() { QObject::disconnect(_connection); }

    // True when confirmed within the limit.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) { return _confirmed.wait(limit); }

private:
    Settlement<> _confirmed;
    QMetaObject::Connection _connection;
};

QString stageSuffix(const QString &stage, qint64 elapsedMs, qint64 chunkIndex)
{
    return QStringLiteral(" [stage=%1, elapsedMs=%2, chunk=%3]").arg(stage).arg(elapsedMs).arg(chunkIndex);
}

PlaybackState stateFor(PlaybackStatus status, qint64 chunkIndex, std::optional<QString> error = std::nullopt)
{
    return PlaybackState { .status = status, .currentChunkIndex = chunkIndex, .error = std::move(error) };
}

// The length of a WAV file the worker wrote, from its header and size.
std::chrono::milliseconds wavLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::chrono::milliseconds(0);
    const QByteArray header = file.read(44);
    const quint32 byteRate = header.size() == 44 ? qFromLittleEndian<quint32>(header.constData() + 28) : 0;
    if (byteRate == 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds((file.size() - 44) * 1000 / byteRate);
}

// How many streams hold each part file: a chunk restarted while it is still being made receives
// the parts made so far again, so a file goes only when its last holder lets go.
QHash<QString, int> &partHolders()
{
    static QHash<QString, int> holders;
    return holders;
}

void holdPart(const QString &path)
{
    ++partHolders()[path];
}

void releaseParts(const QStringList &paths)
{
    for (const QString &path : paths) {
        auto found = partHolders().find(path);
        if (found != partHolders().end() && --*found > 0)
            continue;
        partHolders().remove(path);
        QFile::remove(path);
    }
}

} // namespace

// A chunk whose synthesis is played part by part while it runs. The parts belong to the controller,
// which removes them once they are no longer played (the whole file stays in the cache).
class ChunkStream
{
public:
    ChunkAudioParts parts;
    QStringList texts; // what each part says, for the length estimate while parts are missing
    QString chunkText; // the chunk as shown, to match the engine's word times to its words
    QList<std::chrono::milliseconds> durations; // of the parts made so far
    int appended = 0; // parts given to the player, the first (loaded) included
    bool done = false;
    bool retired = false;
    std::optional<ChunkSynthesisResult> result;
    std::exception_ptr error;
    QElapsedTimer stopwatch;
    Wakeup progressed; // a part came, or the synthesis ended

    void retire()
    {
        if (retired)
            return;
        retired = true;
        if (done)
            releaseParts(parts.paths);
    }

    // Until the first part exists, or the synthesis ended without parts (audio made whole or failed).
    static QCoro::Task<> firstPart(std::shared_ptr<ChunkStream> stream)
    {
        while (!stream->done && stream->parts.paths.isEmpty())
            co_await stream->progressed.next();
    }

    static QCoro::Task<> run(std::shared_ptr<ChunkStream> stream, QCoro::Task<ChunkSynthesisResult> synthesis)
    {
        try {
            stream->result = co_await synthesis;
        } catch (...) {
            stream->error = std::current_exception();
        }
        stream->done = true;
        if (stream->retired)
            releaseParts(stream->parts.paths);
        stream->progressed.wake();
    }
};

PlaybackController::PlaybackController(QuillwaveAudioHandler &audioHandler, AudioPlayer &audioPlayer,
                                       DatabaseRepository &repository, VoiceModel defaultVoiceModel,
                                       TtsEngine &ttsEngine, AudioSession *audioSession, PlaybackTimings timings,
                                       QObject *parent)
    : QObject(parent)
    , _audioHandler(audioHandler)
    , _audioPlayer(audioPlayer)
    , _repository(repository)
    , _ttsEngine(ttsEngine)
    , _audioSession(audioSession ? *audioSession : AudioSession::instance())
    , _defaultVoiceModel(std::move(defaultVoiceModel))
    , _timings(timings)
{
    _setupListeners();
}

void PlaybackController::_setupListeners()
{
    connect(&_audioPlayer, &AudioPlayer::positionChanged, this, [this](std::chrono::milliseconds position) {
        if (_currentState.status == PlaybackStatus::playing) {
            _emitState(_currentState.copyWith(std::nullopt, _chunkPosition(position)));
            _tryQueueNext();
        }
    });
    connect(&_audioPlayer, &AudioPlayer::durationChanged, this,
            [this](std::optional<std::chrono::milliseconds> duration) {
                // A chunk played in parts has its own length, not that of the part playing.
                if (duration && _currentState.status == PlaybackStatus::playing && !_stream)
                    _emitState(_currentState.copyWith(std::nullopt, std::nullopt, duration));
            });
    connect(&_audioPlayer, &AudioPlayer::stateChanged, this, &PlaybackController::_onPlayerState);
    connect(&_audioPlayer, &AudioPlayer::currentIndexChanged, this, &PlaybackController::_onPlayerIndexChanged);
    _onPlayerState(_audioPlayer.state());

    _sleepTicker.setInterval(std::max(std::chrono::milliseconds(10), _timings.sleepTimerMinute / 60));
    connect(&_sleepTicker, &QTimer::timeout, this, &PlaybackController::_onSleepTick);
}

void PlaybackController::_onPlayerState(const PlayerState &state)
{
    if (state.playing)
        _hasStartedPlaying = true;
    // Parts still to come: the player ran out early and plays on when the next one is queued.
    if (_waitingForParts())
        return;
    if (state.processingState == ProcessingState::completed && _currentState.status == PlaybackStatus::playing
        && !_isLoadingChunk && _hasStartedPlaying) {
        _hasStartedPlaying = false;
        _onChunkCompleted();
    }
}

void PlaybackController::setSpeed(double speed)
{
    if (SpeedValidator::isValid(speed) && speed != _speed) {
        _ttsEngine.dropLookAhead();
        _speed = speed;
        Q_EMIT speechChanged();
    }
}

void PlaybackController::setVoiceModel(const VoiceModel &voiceModel)
{
    if (voiceModel.id != _voiceId)
        _ttsEngine.dropLookAhead();
    _voiceId = voiceModel.id;
    _selectedVoiceModel = voiceModel;
    Q_EMIT speechChanged();
}

void PlaybackController::setVoiceId(const QString &voiceId)
{
    if (voiceId != _voiceId)
        _ttsEngine.dropLookAhead();
    _voiceId = voiceId;
    Q_EMIT speechChanged();
}

bool PlaybackController::isReading() const
{
    const PlaybackStatus status = _currentState.status;
    return _currentDocumentId
        && (status == PlaybackStatus::synthesizing || status == PlaybackStatus::playing
            || status == PlaybackStatus::paused);
}

void PlaybackController::releaseDocument(qint64 documentId)
{
    if (_currentDocumentId != documentId)
        return;
    ++_playGeneration; // a preparation still running ends silently
    _activeGeneration = 0;
    _isLoadingChunk = false;
    _hasStartedPlaying = false;
    _currentDocumentId.reset();
    _totalChunks = 0;
    _documentTitle.clear();
    try {
        _audioPlayer.stop();
    } catch (const std::exception &e) {
        qCWarning(lcPlayback) << "stopping the player for a deleted document failed:" << textOf(e);
    }
    _dropQueuedNext();
    _retireStream();
    _ttsEngine.dropLookAhead();
    // Quietly: no position to save, no error to show; the reader sees an idle start.
    _emitState(PlaybackState::initial());
}

// The public operations never fail: a failure (a chunk count, a player request or a position
// save that did not work) is logged and published as the state's error, so that it reaches the
// screen instead of vanishing in a task nobody awaits.
QCoro::Task<> PlaybackController::_guarded(QCoro::Task<> work, QString failurePrefix)
{
    QPointer<PlaybackController> self(this);
    co_await GuardedTask::run(
        std::move(work),
        { lcPlayback, std::move(failurePrefix), this, [self](const QString &text) { self->_publishFailure(text); } });
}

void PlaybackController::_publishFailure(const QString &text)
{
    PlaybackState failed = _currentState;
    failed.error = text;
    // A paused chunk is still there to resume; anything else has nothing left to go on with.
    if (failed.status != PlaybackStatus::paused)
        failed.status = PlaybackStatus::error;
    _emitState(failed);
}

QCoro::Task<> PlaybackController::play(qint64 documentId, qint64 chunkIndex)
{
    co_await _guarded(_play(documentId, chunkIndex), QStringLiteral("Failed to start reading: "));
}

QCoro::Task<> PlaybackController::pause()
{
    co_await _guarded(_pause(), QStringLiteral("Failed to pause: "));
}

QCoro::Task<> PlaybackController::resume()
{
    co_await _guarded(_resume(), QStringLiteral("Failed to resume: "));
}

QCoro::Task<> PlaybackController::stop()
{
    co_await _guarded(_stop(), QStringLiteral("Failed to stop: "));
}

QCoro::Task<> PlaybackController::nextChunk()
{
    co_await _guarded(_nextChunk(), QStringLiteral("Failed to go to the next chunk: "));
}

QCoro::Task<> PlaybackController::previousChunk()
{
    co_await _guarded(_previousChunk(), QStringLiteral("Failed to go to the previous chunk: "));
}

QCoro::Task<> PlaybackController::_play(qint64 documentId, qint64 chunkIndex)
{
    _currentDocumentId = documentId;
    _totalChunks = co_await _repository.getChunkCount(documentId);
    if (_totalChunks == 0) {
        _emitState(stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("Document has no chunks")));
        co_return;
    }
    _restartSleepCountdown();
    co_await _playChunk(documentId, std::clamp<qint64>(chunkIndex, 0, _totalChunks - 1));
}

QCoro::Task<> PlaybackController::_playChunk(qint64 documentId, qint64 chunkIndex, bool listenerRequest)
{
    const quint64 generation = ++_playGeneration;
    _retireStream();
    _dropQueuedNext();
    _isLoadingChunk = true;
    _hasStartedPlaying = false;
    QElapsedTimer stopwatch;
    stopwatch.start();
    _emitState(stateFor(PlaybackStatus::synthesizing, chunkIndex));

    QString stage = QStringLiteral("audio_session");
    std::exception_ptr failure;
    std::shared_ptr<ChunkStream> stream;
    try {
        co_await _ensureAudioSessionConfigured();

        stage = QStringLiteral("tts_initialize");
        co_await _ensureTtsInitialized();

        stage = QStringLiteral("load_chunk");
        const std::optional<TextChunk> chunk = co_await _repository.getChunk(documentId, chunkIndex);
        if (!chunk) {
            // A request superseded meanwhile must not cover the newer one's state.
            if (generation == _playGeneration)
                _emitState(stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("Chunk not found")));
            co_return;
        }

        stage = QStringLiteral("synthesize");
        ChunkSynthesisResult result;
        if (_ttsEngine.preparesAhead() && _audioPlayer.canQueue()) {
            // A listener's request goes first; look-ahead for another place is no longer wanted.
            if (listenerRequest)
                _ttsEngine.dropLookAhead();
            stream = _startStream(*chunk);
            co_await ChunkStream::firstPart(stream);
            if (stream->parts.paths.isEmpty()) {
                // Audio that existed already, or made in one piece.
                if (stream->error)
                    std::rethrow_exception(stream->error);
                result = *stream->result;
                stream.reset();
            } else {
                result.audioPath = stream->parts.paths.first();
            }
        } else {
            result = co_await _getAudioForChunk(*chunk);
        }
        if (generation != _playGeneration) {
            if (stream)
                stream->retire();
            co_return;
        }

        stage = QStringLiteral("audio_load");
        if (stream)
            stream->appended = 1;
        const auto loaded = co_await _loadAudioDurationWithRetry(result.audioPath);
        if (generation != _playGeneration) {
            if (stream)
                stream->retire();
            co_return;
        }
        _stream = stream;
        _chunkFirstIndex = 0;
        const auto duration = stream ? _streamDuration() : loaded;
        _audioHandler.updateNowPlaying(chunkIndex, _documentTitle, duration, _totalChunks);

        stage = QStringLiteral("emit_playing");
        PlaybackState playing = stateFor(PlaybackStatus::playing, chunkIndex);
        playing.duration = duration;
        playing.storageFull = result.storageFull;
        playing.wordEnds = WordHighlighter::wordEnds(chunk->text, result.wordTimesPath);
        _emitState(playing);
        _activeGeneration = generation;
        _isLoadingChunk = false;
        _rememberPosition(documentId, chunkIndex);

        stage = QStringLiteral("play_start");
        co_await _startPlaybackAndConfirm(chunkIndex, generation, result.audioPath);
        if (generation == _playGeneration) {
            if (stream)
                _followParts(generation, stream);
            else
                _lookAhead(generation, documentId, chunkIndex);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && stream && stream != _stream)
        stream->retire();
    if (!failure || generation != _playGeneration)
        co_return;

    _isLoadingChunk = false;
    const QString text = textOf(failure) + stageSuffix(stage, stopwatch.elapsed(), chunkIndex);
    qCWarning(lcPlayback) << "chunk" << chunkIndex << "failed:" << text;
    _emitState(stateFor(PlaybackStatus::error, chunkIndex, text));
}

QCoro::Task<> PlaybackController::_ensureAudioSessionConfigured()
{
    if (_audioSessionConfigured)
        co_return;
    try {
        co_await _audioSession.configure(AudioSessionConfiguration::speech());
        _audioSessionConfigured = true;
    } catch (const std::exception &e) {
        // Playback works without it; the next chunk tries again.
        qCWarning(lcPlayback) << "audio session configuration failed:" << textOf(e);
    }
}

QCoro::Task<> PlaybackController::_ensureTtsInitialized()
{
    co_await _ttsEngine.initialize(_selectedVoiceModel.value_or(_defaultVoiceModel));
}

QCoro::Task<ChunkSynthesisResult> PlaybackController::_getAudioForChunk(const TextChunk &chunk)
{
    co_return co_await _ttsEngine.synthesizeChunk(chunk.chunkIndex, chunk.documentId,
                                                  TtsTextPreprocessor::process(chunk.text), _voiceId, _speed);
}

QCoro::Task<std::optional<std::chrono::milliseconds>> PlaybackController::_loadAudioDurationWithRetry(QString path)
{
    co_await _waitForReadableAudioFile(path);
    std::exception_ptr firstFailure;
    try {
        co_return co_await _loadAudioFromPath(path, _timings.loadLimit);
    } catch (...) {
        firstFailure = std::current_exception();
    }
    qCWarning(lcPlayback) << "loading" << path << "failed, trying a copy:" << textOf(firstFailure);
    const std::optional<QString> copy = _copyForReload(path);
    if (!copy)
        std::rethrow_exception(firstFailure);
    co_await _waitForReadableAudioFile(*copy);
    co_return co_await _loadAudioFromPath(*copy, _timings.reloadLoadLimit);
}

QCoro::Task<> PlaybackController::_waitForReadableAudioFile(QString path)
{
    // A file just written by the worker may not be complete yet; more than a bare WAV header will do.
    for (int attempt = 0; attempt < _timings.readableFilePolls; ++attempt) {
        const QFileInfo info(path);
        if (info.exists() && info.size() > 44)
            co_return;
        co_await QCoro::sleepFor(_timings.readableFilePollInterval);
    }
}

QCoro::Task<std::optional<std::chrono::milliseconds>>
PlaybackController::_loadAudioFromPath(QString path, std::chrono::milliseconds limit)
{
    _audioPlayer.stop();
    co_return co_await withTimeout(_audioPlayer.setFilePath(path, false), limit,
                                   QStringLiteral("Timed out while loading synthesized audio from %1.").arg(path));
}

std::optional<QString> PlaybackController::_copyForReload(const QString &path)
{
    const QFileInfo source(path);
    if (!source.exists())
        return std::nullopt;
    const QString folder = QDir(source.path()).filePath(QStringLiteral("reload_tmp"));
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    const QString copy = QDir(folder).filePath(QStringLiteral("reload_%1.wav").arg(micros));
    if (!QFile::copy(path, copy))
        return std::nullopt;
    return copy;
}

QCoro::Task<> PlaybackController::_startPlaybackAndConfirm(qint64 chunkIndex, quint64 generation, QString path)
{
    {
        StartConfirmation confirmation(_audioPlayer);
        _requestPlay(chunkIndex, generation, QStringLiteral("Playback failed to start: "));
        if (co_await confirmation.wait(_timings.startConfirmation))
            co_return;
    }
    // A newer chunk, a stop or a pause came while we waited: reloading now would play over it.
    if (generation != _playGeneration || _currentState.status == PlaybackStatus::paused)
        co_return;

    qCWarning(lcPlayback) << "chunk" << chunkIndex << "did not start within" << _timings.startConfirmation.count()
                          << "ms; reloading";
    _audioPlayer.stop();
    co_await withTimeout(_audioPlayer.setFilePath(path, true), _timings.fallbackReloadLimit,
                         QStringLiteral("Timed out while reloading audio for Windows fallback."));
    if (generation != _playGeneration || _currentState.status == PlaybackStatus::paused)
        co_return;
    StartConfirmation confirmation(_audioPlayer);
    _requestPlay(chunkIndex, generation, QStringLiteral("Playback failed to start after fallback: "));
    if (!co_await confirmation.wait(_timings.startConfirmation))
        throw TimeoutException(
            QStringLiteral("Playback did not start within %1 ms.").arg(_timings.startConfirmation.count()));
}

void PlaybackController::_requestPlay(qint64 chunkIndex, quint64 generation, const QString &failurePrefix)
{
    // The request proves nothing; the player's state does.
    try {
        _audioPlayer.play();
    } catch (const std::exception &e) {
        if (generation == _playGeneration)
            _emitState(stateFor(PlaybackStatus::error, chunkIndex, failurePrefix + textOf(e)));
    }
}

void PlaybackController::_onChunkCompleted()
{
    if (_isAdvancing || _activeGeneration != _playGeneration)
        return;
    _isAdvancing = true;
    const qint64 next = _currentState.currentChunkIndex + 1;
    if (next < _totalChunks) {
        if (!_currentDocumentId) {
            _isAdvancing = false;
            return;
        }
        _advanceTo(*_currentDocumentId, next);
        return;
    }
    _retireStream(); // played to the end: its parts are done with
    PlaybackState finished = stateFor(PlaybackStatus::idle, _currentState.currentChunkIndex);
    finished.finished = true;
    _emitState(finished);
    if (!_currentDocumentId) {
        _isAdvancing = false;
        return;
    }
    _finishDocument(*_currentDocumentId, _totalChunks);
}

QCoro::Task<> PlaybackController::_advanceTo(qint64 documentId, qint64 chunkIndex)
{
    QPointer<PlaybackController> self(this);
    std::exception_ptr failure;
    try {
        co_await _playChunk(documentId, chunkIndex, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _emitState(
            stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("TTS synthesis failed: ") + textOf(failure)));
    _isAdvancing = false;
}

QCoro::Task<> PlaybackController::_finishDocument(qint64 documentId, qint64 totalChunks)
{
    QPointer<PlaybackController> self(this);
    // One past the last index: read to the end. The save never fails, so a failed write cannot
    // block every later advance.
    co_await _rememberPosition(documentId, totalChunks);
    if (self)
        _isAdvancing = false;
}

QCoro::Task<> PlaybackController::_rememberPosition(qint64 documentId, qint64 chunkIndex)
{
    QPointer<PlaybackController> self(this); // not awaited by _playChunk: may outlive the controller
    try {
        co_await _storePosition(documentId, chunkIndex);
    } catch (const std::exception &e) {
        // Logged only: the next chunk, a pause or a stop saves again.
        qCWarning(lcPlayback) << "saving the position of document" << documentId << "failed:" << textOf(e);
    }
}

QCoro::Task<> PlaybackController::_nextChunk()
{
    if (!_currentDocumentId)
        co_return;
    const qint64 documentId = *_currentDocumentId;
    const qint64 next = _currentState.currentChunkIndex + 1;
    if (next < _totalChunks) {
        co_await _playChunk(documentId, next);
        co_return;
    }
    _audioPlayer.stop();
    _retireStream();
    PlaybackState finished = stateFor(PlaybackStatus::idle, _totalChunks - 1);
    finished.finished = true;
    _emitState(finished);
    co_await _storePosition(documentId, _totalChunks);
}

QCoro::Task<> PlaybackController::_previousChunk()
{
    if (!_currentDocumentId)
        co_return;
    const qint64 previous = _currentState.currentChunkIndex - 1;
    if (previous >= 0) {
        co_await _playChunk(*_currentDocumentId, previous);
        co_return;
    }
    if ((_currentState.status != PlaybackStatus::playing && _currentState.status != PlaybackStatus::paused)
        || (_stream && _audioPlayer.currentIndex().value_or(0) != _chunkFirstIndex)) {
        // Stopped, failed or still preparing: the player holds no audio of this chunk to rewind.
        // Played in parts and past the first, the start is in another file: prepare it again
        // (from the cache, or joining its synthesis, which hands over the parts made so far).
        co_await _playChunk(*_currentDocumentId, 0);
        co_return;
    }
    _audioPlayer.seek(0ms);
    if (_currentState.status == PlaybackStatus::playing) {
        _emitState(_currentState.copyWith(std::nullopt, 0ms));
        co_return;
    }
    _audioPlayer.play();
    _emitState(_currentState.copyWith(PlaybackStatus::playing, 0ms));
}

QCoro::Task<> PlaybackController::_pause()
{
    if (_currentState.status != PlaybackStatus::playing)
        co_return;
    _audioPlayer.pause();
    _emitState(_currentState.copyWith(PlaybackStatus::paused));
    co_await _saveReadingPosition();
}

QCoro::Task<> PlaybackController::_resume()
{
    if (_currentState.status != PlaybackStatus::paused)
        co_return;
    _restartSleepCountdown();
    _emitState(_currentState.copyWith(PlaybackStatus::playing));
    _audioPlayer.play();
}

QCoro::Task<> PlaybackController::_stop()
{
    ++_playGeneration; // running preparations end silently
    _activeGeneration = 0;
    _isLoadingChunk = false;
    _hasStartedPlaying = false;
    _dropQueuedNext();
    _stopSleepCountdown();
    _ttsEngine.dropLookAhead();
    _audioPlayer.stop();
    _retireStream();
    // A document read to the end keeps its 100 %: its last index would read as one chunk short.
    if (!_currentState.finished)
        co_await _saveReadingPosition();
    _emitState(_currentState.copyWith(PlaybackStatus::idle, 0ms));
}

QCoro::Task<> PlaybackController::_saveReadingPosition()
{
    if (!_currentDocumentId)
        co_return;
    const qint64 documentId = *_currentDocumentId;
    co_await _storePosition(documentId, _currentState.currentChunkIndex);
}

QCoro::Task<> PlaybackController::_storePosition(qint64 documentId, qint64 chunkIndex)
{
    QPointer<PlaybackController> self(this);
    StorageProblem problem = StorageProblem::Unknown;
    try {
        co_await _repository.saveReadingPosition(documentId, chunkIndex);
        if (self)
            Q_EMIT readingPositionSaved(documentId, chunkIndex);
        co_return;
    } catch (const std::exception &e) {
        problem = storageProblemOf(e);
        // A damaged library is a matter for the start-up check, not for reading.
        if (problem == StorageProblem::Unknown || problem == StorageProblem::Damaged)
            throw;
        qCWarning(lcPlayback) << "the position of document" << documentId << "cannot be saved:" << textOf(e);
    }
    if (self)
        Q_EMIT readingPositionNotSaved(documentId, problem);
}

void PlaybackController::_emitState(const PlaybackState &state)
{
    _currentState = state;
    if (state.status == PlaybackStatus::playing && _sleepEnabled && !_sleepCounting && !_fading)
        _restartSleepCountdown(); // playing again after the timer's pause, by any way
    emit stateChanged(state);
}

std::shared_ptr<ChunkStream> PlaybackController::_startStream(const TextChunk &chunk)
{
    auto stream = std::make_shared<ChunkStream>();
    stream->stopwatch.start();
    const QString speech = TtsTextPreprocessor::process(chunk.text);
    stream->texts = SpeechTextSplitter::split(speech);
    stream->chunkText = chunk.text;
    ChunkStream *raw = stream.get();
    QObject::connect(&stream->parts, &ChunkAudioParts::partReady, &stream->parts, [raw](const QString &path) {
        holdPart(path);
        raw->durations << wavLength(path);
        raw->progressed.wake();
    });
    ChunkStream::run(stream,
                     _ttsEngine.synthesizeChunkInParts(chunk.chunkIndex, chunk.documentId, speech, _voiceId, _speed,
                                                       SynthesisPriority::listener, &stream->parts));
    return stream;
}

QCoro::Task<> PlaybackController::_followParts(quint64 generation, std::shared_ptr<ChunkStream> stream)
{
    QPointer<PlaybackController> self(this);
    bool added = false;
    for (;;) {
        if (!self || generation != _playGeneration || stream->retired)
            co_return;
        added = false;
        while (stream->appended < stream->parts.paths.size()) {
            const QString path = stream->parts.paths[stream->appended++];
            try {
                _audioPlayer.appendFile(path);
                added = true;
            } catch (const std::exception &e) {
                qCWarning(lcPlayback) << "could not queue" << path << ":" << textOf(e);
            }
            if (!self || generation != _playGeneration)
                co_return;
        }
        if (added && _currentState.status == PlaybackStatus::playing)
            _emitState(_currentState.copyWith(std::nullopt, std::nullopt, _streamDuration()));
        if (stream->done)
            break;
        co_await stream->progressed.next();
    }

    const qint64 chunkIndex = _currentState.currentChunkIndex;
    if (stream->error) {
        // The rest of the chunk cannot be made: say so now rather than stop mid-sentence later.
        _isLoadingChunk = false;
        const QString text = textOf(stream->error)
            + stageSuffix(QStringLiteral("synthesize"), stream->stopwatch.elapsed(), chunkIndex);
        qCWarning(lcPlayback) << "chunk" << chunkIndex << "failed:" << text;
        ++_playGeneration;
        _activeGeneration = 0;
        _audioPlayer.stop();
        if (self)
            _emitState(stateFor(PlaybackStatus::error, chunkIndex, text));
        co_return;
    }
    if (_currentState.status == PlaybackStatus::playing || _currentState.status == PlaybackStatus::paused) {
        PlaybackState whole = _currentState;
        whole.duration = _streamDuration();
        whole.storageFull = stream->result && stream->result->storageFull;
        // The engine's word times come with the whole chunk: from here on the highlight is exact.
        if (stream->result)
            whole.wordEnds = WordHighlighter::wordEnds(stream->chunkText, stream->result->wordTimesPath);
        _emitState(whole);
    }
    // The player may have played the last part to its end before the synthesis reported done (a
    // part queued just now plays on, and its end is seen as usual).
    if (!added && _audioPlayer.processingState() == ProcessingState::completed && _hasStartedPlaying
        && _currentState.status == PlaybackStatus::playing && !_isLoadingChunk) {
        _hasStartedPlaying = false;
        _onChunkCompleted();
        co_return;
    }
    if (_currentDocumentId)
        _lookAhead(generation, *_currentDocumentId, chunkIndex);
}

QCoro::Task<> PlaybackController::_lookAhead(quint64 generation, qint64 documentId, qint64 fromChunk)
{
    if (!_ttsEngine.preparesAhead())
        co_return;
    QPointer<PlaybackController> self(this);
    for (int ahead = 1; ahead <= _timings.lookAheadChunks; ++ahead) {
        const qint64 chunkIndex = fromChunk + ahead;
        if (!self || generation != _playGeneration || chunkIndex >= _totalChunks)
            co_return;
        try {
            const std::optional<TextChunk> chunk = co_await _repository.getChunk(documentId, chunkIndex);
            if (!self || generation != _playGeneration || !chunk)
                co_return;
            co_await _ensureTtsInitialized();
            if (!self || generation != _playGeneration)
                co_return;
            co_await _ttsEngine.synthesizeChunkInParts(chunkIndex, documentId,
                                                       TtsTextPreprocessor::process(chunk->text), _voiceId, _speed,
                                                       SynthesisPriority::lookAhead, nullptr);
        } catch (const std::exception &e) {
            // Dropped, or failing: a listener's request for that chunk reports it if it fails again.
            qCDebug(lcPlayback) << "look-ahead of chunk" << chunkIndex << "ended:" << textOf(e);
            co_return;
        }
        if (self && generation == _playGeneration && ahead == 1)
            _tryQueueNext();
    }
}

QCoro::Task<> PlaybackController::_tryQueueNext()
{
    if (_queueing || _queuedNext || !_ttsEngine.preparesAhead() || !_audioPlayer.canQueue() || !_currentDocumentId
        || _isLoadingChunk || _waitingForParts())
        co_return;
    if (_currentState.status != PlaybackStatus::playing && _currentState.status != PlaybackStatus::paused)
        co_return;
    const qint64 next = _currentState.currentChunkIndex + 1;
    if (next >= _totalChunks || !_currentState.duration)
        co_return;
    // Only just before the end, so that a change of speed or voice still reaches the next chunk.
    if (*_currentState.duration - _currentState.position > _timings.queueNextWithin)
        co_return;

    QPointer<PlaybackController> self(this);
    const quint64 generation = _playGeneration;
    const qint64 documentId = *_currentDocumentId;
    _queueing = true;
    std::optional<QString> path;
    std::optional<TextChunk> chunk;
    std::shared_ptr<ChunkStream> stream;
    bool storageFull = false; // made whole, in the temporary folder
    try {
        chunk = co_await _repository.getChunk(documentId, next);
        if (self && chunk && generation == _playGeneration)
            path = co_await _ttsEngine.readyAudio(next, documentId, _voiceId, _speed);
        if (self && chunk && !path && generation == _playGeneration) {
            // Not whole yet: the look-ahead is still making it (a short chunk leaves it little time).
            // Its parts play on behind this chunk, so the seam stays gapless however far it got.
            stream = _startStream(*chunk);
            co_await ChunkStream::firstPart(stream);
            if (!stream->parts.paths.isEmpty()) {
                path = stream->parts.paths.first();
            } else {
                if (stream->result && !stream->result->audioPath.isEmpty()) {
                    path = stream->result->audioPath;
                    storageFull = stream->result->storageFull;
                }
                stream.reset();
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcPlayback) << "looking for chunk" << next << "failed:" << textOf(e);
    }
    if (!self)
        co_return;
    _queueing = false;
    if (!path || generation != _playGeneration || _queuedNext || _waitingForParts()) {
        if (stream)
            stream->retire();
        co_return;
    }
    const int playerIndex = _chunkFirstIndex + (_stream ? int(_stream->parts.paths.size()) : 1);
    try {
        _audioPlayer.appendFile(*path);
    } catch (const std::exception &e) {
        qCWarning(lcPlayback) << "could not queue chunk" << next << ":" << textOf(e);
        if (stream)
            stream->retire();
        co_return;
    }
    if (self && generation == _playGeneration) {
        if (stream)
            stream->appended = 1;
        _queuedNext = QueuedChunk { next, playerIndex, *path, chunk->text, stream, storageFull };
    } else if (stream) {
        stream->retire();
    }
}

void PlaybackController::_dropQueuedNext()
{
    if (_queuedNext && _queuedNext->stream)
        _queuedNext->stream->retire();
    _queuedNext.reset();
}

void PlaybackController::_onPlayerIndexChanged(int index)
{
    if (!_queuedNext || index != _queuedNext->playerIndex)
        return;
    const QueuedChunk next = *_queuedNext;
    _queuedNext.reset();
    if (!_currentDocumentId || _activeGeneration != _playGeneration)
        return;

    // The queued chunk has begun without a gap: the automatic advance, without loading anything.
    const qint64 documentId = *_currentDocumentId;
    const quint64 generation = ++_playGeneration;
    _retireStream();
    _activeGeneration = generation;
    _isLoadingChunk = false;
    _hasStartedPlaying = true;
    _chunkFirstIndex = index;
    _stream = next.stream;
    _emitState(stateFor(PlaybackStatus::synthesizing, next.chunkIndex));
    PlaybackState playing = stateFor(PlaybackStatus::playing, next.chunkIndex);
    playing.duration = _stream ? _streamDuration() : wavLength(next.path);
    playing.storageFull = next.storageFull;
    if (!_stream)
        playing.wordEnds
            = WordHighlighter::wordEnds(next.text, ChunkSynthesisResult::forAudio(next.path).wordTimesPath);
    _emitState(playing);
    _audioHandler.updateNowPlaying(next.chunkIndex, _documentTitle, playing.duration, _totalChunks);
    _rememberPosition(documentId, next.chunkIndex);
    if (_stream)
        _followParts(generation, _stream);
    else
        _lookAhead(generation, documentId, next.chunkIndex);
}

void PlaybackController::_retireStream()
{
    if (_stream)
        _stream->retire();
    _stream.reset();
}

std::chrono::milliseconds PlaybackController::_chunkPosition(std::chrono::milliseconds playerPosition) const
{
    if (!_stream)
        return playerPosition;
    const int part = _audioPlayer.currentIndex().value_or(_chunkFirstIndex) - _chunkFirstIndex;
    std::chrono::milliseconds offset { 0 };
    for (int i = 0; i < part && i < _stream->durations.size(); ++i)
        offset += _stream->durations[i];
    return offset + playerPosition;
}

std::optional<std::chrono::milliseconds> PlaybackController::_streamDuration() const
{
    if (!_stream || _stream->durations.isEmpty())
        return std::nullopt;
    std::chrono::milliseconds made { 0 };
    for (const auto duration : _stream->durations)
        made += duration;
    if (_stream->done || _stream->durations.size() >= _stream->texts.size())
        return made;
    // Parts still missing: estimate the whole from the text made so far, so that the highlight
    // moves through the chunk at about the right pace until the length is known.
    qsizetype madeText = 0, allText = 0;
    for (qsizetype i = 0; i < _stream->texts.size(); ++i) {
        allText += _stream->texts[i].size();
        if (i < _stream->durations.size())
            madeText += _stream->texts[i].size();
    }
    if (madeText == 0)
        return made;
    return std::chrono::milliseconds(made.count() * allText / madeText);
}

bool PlaybackController::_waitingForParts() const
{
    return _stream && (!_stream->done || _stream->appended < _stream->parts.paths.size());
}

void PlaybackController::setSleepTimer(bool enabled, int minutes)
{
    minutes = std::max(1, minutes);
    if (enabled == _sleepEnabled && minutes == _sleepMinutes)
        return;
    const bool running = _sleepCounting || _fading;
    _sleepEnabled = enabled;
    _sleepMinutes = minutes;
    if (_fading) {
        // A fade in progress is called off; the volume comes back at once.
        ++_fadeGeneration;
        _fading = false;
        _audioPlayer.setVolume(1.0);
    }
    if (!enabled)
        _stopSleepCountdown();
    else if (running)
        _restartSleepCountdown();
    emit sleepTimerChanged();
}

std::optional<std::chrono::milliseconds> PlaybackController::sleepTimerRemaining() const
{
    if (!_sleepCounting && !_fading)
        return std::nullopt;
    // Told in real minutes, whatever the length of the timer's own minute.
    const auto left = std::max(_sleepLeft, std::chrono::milliseconds(0));
    return std::chrono::milliseconds(left.count() * 60000 / std::max<qint64>(1, _timings.sleepTimerMinute.count()));
}

void PlaybackController::_restartSleepCountdown()
{
    const bool wasPaused = std::exchange(_pausedBySleepTimer, false);
    if (_fading) {
        ++_fadeGeneration;
        _fading = false;
        _audioPlayer.setVolume(1.0);
    }
    if (!_sleepEnabled) {
        if (wasPaused)
            emit sleepTimerChanged();
        return;
    }
    _sleepLeft = _sleepMinutes * _timings.sleepTimerMinute;
    _sleepCounting = true;
    _sleepLastTick.start();
    _sleepTicker.start();
    emit sleepTimerChanged();
}

void PlaybackController::_stopSleepCountdown()
{
    if (_fading) {
        ++_fadeGeneration;
        _fading = false;
        _audioPlayer.setVolume(1.0);
    }
    const bool changed = _sleepCounting || _pausedBySleepTimer;
    _sleepCounting = false;
    _pausedBySleepTimer = false;
    _sleepTicker.stop();
    if (changed)
        emit sleepTimerChanged();
}

void PlaybackController::_onSleepTick()
{
    const auto elapsed = std::chrono::milliseconds(_sleepLastTick.restart());
    // Only listening counts: paused, failed or waiting for audio, the countdown holds.
    if (!_sleepCounting || _currentState.status != PlaybackStatus::playing)
        return;
    _sleepLeft -= elapsed;
    emit sleepTimerChanged();
    if (_sleepLeft > std::chrono::milliseconds(0) || _fading)
        return;
    _sleepTicker.stop();
    _sleepCounting = false;
    _fadeOutAndPause(++_fadeGeneration);
}

QCoro::Task<> PlaybackController::_fadeOutAndPause(quint64 fade)
{
    QPointer<PlaybackController> self(this);
    _fading = true;
    constexpr int Steps = 20;
    for (int step = 1; step <= Steps; ++step) {
        if (!self || fade != _fadeGeneration)
            co_return;
        // Paused, stopped or failed meanwhile: nothing left to fade.
        if (_currentState.status != PlaybackStatus::playing && _currentState.status != PlaybackStatus::synthesizing)
            break;
        _audioPlayer.setVolume(1.0 - double(step) / Steps);
        co_await QCoro::sleepFor(_timings.sleepTimerFadeOut / Steps);
    }
    if (!self || fade != _fadeGeneration)
        co_return;
    // Between two chunks the next one is on its way: pause it as soon as it plays.
    for (int wait = 0; wait < 100 && _currentState.status == PlaybackStatus::synthesizing; ++wait) {
        co_await qCoro(this, &PlaybackController::stateChanged, std::chrono::milliseconds(100));
        if (!self || fade != _fadeGeneration)
            co_return;
    }
    const bool pausing = _currentState.status == PlaybackStatus::playing;
    if (pausing) {
        try {
            co_await pause();
        } catch (const std::exception &e) {
            qCWarning(lcPlayback) << "the sleep timer could not pause:" << textOf(e);
        }
    }
    if (!self || fade != _fadeGeneration)
        co_return;
    _fading = false;
    _pausedBySleepTimer = pausing;
    _audioPlayer.setVolume(1.0);
    emit sleepTimerChanged();
}
