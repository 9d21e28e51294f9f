// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback_controller.h"

#include "platform/audio_player.h"
#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/word_highlighter.h"
#include "speech/tts_text_preprocessor.h"
#include "storage/database_repository.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "utils/with_timeout.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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
        : _confirmed(confirmsStart(player.state()))
    {
        _connection = QObject::connect(&player, &AudioPlayer::stateChanged, &_notifier, [this](PlayerState state) {
            if (!_confirmed && confirmsStart(state)) {
                _confirmed = true;
                emit _notifier.finished();
            }
        });
    }
    ~StartConfirmation() { QObject::disconnect(_connection); }

    // True when confirmed within the limit.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit)
    {
        if (!_confirmed)
            co_await qCoro(&_notifier, &detail::TaskFinishedNotifier::finished, limit);
        co_return _confirmed;
    }

private:
    bool _confirmed;
    detail::TaskFinishedNotifier _notifier;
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

} // namespace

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
        if (_currentState.status == PlaybackStatus::playing)
            _emitState(_currentState.copyWith(std::nullopt, position));
    });
    connect(&_audioPlayer, &AudioPlayer::durationChanged, this,
            [this](std::optional<std::chrono::milliseconds> duration) {
                if (duration && _currentState.status == PlaybackStatus::playing)
                    _emitState(_currentState.copyWith(std::nullopt, std::nullopt, duration));
            });
    connect(&_audioPlayer, &AudioPlayer::stateChanged, this, &PlaybackController::_onPlayerState);
    _onPlayerState(_audioPlayer.state());
}

void PlaybackController::_onPlayerState(const PlayerState &state)
{
    if (state.playing)
        _hasStartedPlaying = true;
    if (state.processingState == ProcessingState::completed && _currentState.status == PlaybackStatus::playing
        && !_isLoadingChunk && _hasStartedPlaying) {
        _hasStartedPlaying = false;
        _onChunkCompleted();
    }
}

QCoro::Task<> PlaybackController::setSpeed(double speed)
{
    if (SpeedValidator::isValid(speed))
        _speed = speed;
    co_return;
}

void PlaybackController::setVoiceModel(const VoiceModel &voiceModel)
{
    _voiceId = voiceModel.id;
    _selectedVoiceModel = voiceModel;
}

QCoro::Task<> PlaybackController::play(qint64 documentId, qint64 chunkIndex)
{
    _currentDocumentId = documentId;
    _totalChunks = co_await _repository.getChunkCount(documentId);
    if (_totalChunks == 0) {
        _emitState(stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("Document has no chunks")));
        co_return;
    }
    co_await _playChunk(documentId, std::clamp<qint64>(chunkIndex, 0, _totalChunks - 1));
}

QCoro::Task<> PlaybackController::_playChunk(qint64 documentId, qint64 chunkIndex)
{
    const quint64 generation = ++_playGeneration;
    _isLoadingChunk = true;
    _hasStartedPlaying = false;
    QElapsedTimer stopwatch;
    stopwatch.start();
    _emitState(stateFor(PlaybackStatus::synthesizing, chunkIndex));

    QString stage = QStringLiteral("audio_session");
    std::exception_ptr failure;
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
        const ChunkSynthesisResult result = co_await _getAudioForChunk(*chunk);
        if (generation != _playGeneration)
            co_return;

        stage = QStringLiteral("audio_load");
        const auto duration = co_await _loadAudioDurationWithRetry(result.audioPath);
        if (generation != _playGeneration)
            co_return;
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
    } catch (...) {
        failure = std::current_exception();
    }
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
    co_await _audioPlayer.stop();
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
    co_await _audioPlayer.stop();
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

QCoro::Task<> PlaybackController::_requestPlay(qint64 chunkIndex, quint64 generation, QString failurePrefix)
{
    // Not awaited by the caller: the request's completion proves nothing, the player state does.
    QPointer<PlaybackController> self(this);
    try {
        co_await _audioPlayer.play();
    } catch (const std::exception &e) {
        if (self && generation == _playGeneration)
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
    _emitState(stateFor(PlaybackStatus::idle, _currentState.currentChunkIndex));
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
        co_await _playChunk(documentId, chunkIndex);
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
    try {
        co_await _repository.saveReadingPosition(documentId, chunkIndex);
    } catch (const std::exception &e) {
        // Logged only: the next chunk, a pause or a stop saves again.
        qCWarning(lcPlayback) << "saving the position of document" << documentId << "failed:" << textOf(e);
    }
}

QCoro::Task<> PlaybackController::nextChunk()
{
    if (!_currentDocumentId)
        co_return;
    const qint64 documentId = *_currentDocumentId;
    const qint64 next = _currentState.currentChunkIndex + 1;
    if (next < _totalChunks) {
        co_await _playChunk(documentId, next);
        co_return;
    }
    co_await _audioPlayer.stop();
    _emitState(stateFor(PlaybackStatus::idle, _totalChunks - 1));
    co_await _repository.saveReadingPosition(documentId, _totalChunks);
}

QCoro::Task<> PlaybackController::previousChunk()
{
    if (!_currentDocumentId)
        co_return;
    const qint64 previous = _currentState.currentChunkIndex - 1;
    if (previous >= 0) {
        co_await _playChunk(*_currentDocumentId, previous);
        co_return;
    }
    if (_currentState.status != PlaybackStatus::playing && _currentState.status != PlaybackStatus::paused) {
        // Stopped, failed or still preparing: the player holds no audio of this chunk to rewind.
        co_await _playChunk(*_currentDocumentId, 0);
        co_return;
    }
    co_await _audioPlayer.seek(0ms);
    if (_currentState.status == PlaybackStatus::playing) {
        _emitState(_currentState.copyWith(std::nullopt, 0ms));
        co_return;
    }
    co_await _audioPlayer.play();
    _emitState(_currentState.copyWith(PlaybackStatus::playing, 0ms));
}

QCoro::Task<> PlaybackController::pause()
{
    if (_currentState.status != PlaybackStatus::playing)
        co_return;
    co_await _audioPlayer.pause();
    _emitState(_currentState.copyWith(PlaybackStatus::paused));
    co_await _saveReadingPosition();
}

QCoro::Task<> PlaybackController::resume()
{
    if (_currentState.status != PlaybackStatus::paused)
        co_return;
    _emitState(_currentState.copyWith(PlaybackStatus::playing));
    co_await _audioPlayer.play();
}

QCoro::Task<> PlaybackController::stop()
{
    ++_playGeneration; // running preparations end silently
    _activeGeneration = 0;
    _isLoadingChunk = false;
    _hasStartedPlaying = false;
    co_await _audioPlayer.stop();
    co_await _saveReadingPosition();
    _emitState(_currentState.copyWith(PlaybackStatus::idle, 0ms));
}

QCoro::Task<> PlaybackController::_saveReadingPosition()
{
    if (_currentDocumentId)
        co_await _repository.saveReadingPosition(*_currentDocumentId, _currentState.currentChunkIndex);
}

void PlaybackController::_emitState(const PlaybackState &state)
{
    _currentState = state;
    emit stateChanged(state);
}
