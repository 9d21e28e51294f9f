// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader_provider.h"

#include "models/app_exception.h"
#include "models/storage_exceptions.h"
#include "playback/chunk_window_calculator.h"
#include "playback/playback_controller.h"
#include "playback/word_highlighter.h"
#include "storage/database_repository.h"
#include "utils/display_format.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"

#include <QPointer>
#include <algorithm>

ReaderProvider::ReaderProvider(DatabaseRepository &repository, PlaybackController &controller, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _controller(controller)
    , _currentSpeed(controller.speed())
    , _currentVoiceId(controller.voiceId())
{
    _listenToPlaybackState();
    connect(&_controller, &PlaybackController::sleepTimerChanged, this, &ReaderProvider::sleepTimerChanged);
}

QString ReaderProvider::sleepTimerText() const
{
    return DisplayFormat::sleepTimerText(_controller.sleepTimerRemaining(), _controller.pausedBySleepTimer());
}

void ReaderProvider::_listenToPlaybackState()
{
    _playbackSubscription = connect(&_controller, &PlaybackController::stateChanged, this,
                                    [this](const PlaybackState &state) { _onPlaybackState(state); });
}

void ReaderProvider::dispose()
{
    disconnect(_playbackSubscription);
}

double ReaderProvider::progressPercent() const
{
    if (!_currentDocument || _currentDocument->totalChunks == 0 || _playbackState.currentChunkIndex == 0)
        return 0.0;
    return double(_playbackState.currentChunkIndex) / double(_currentDocument->totalChunks) * 100.0;
}

QCoro::Task<> ReaderProvider::_onPlaybackState(PlaybackState state)
{
    QPointer<ReaderProvider> self(this);
    const qint64 previousIndex = _playbackState.currentChunkIndex;
    _playbackState = state;
    if (state.storageFull && !_storageFullDetected)
        _storageFullDetected = true;
    if (state.status == PlaybackStatus::idle)
        _storageFullDetected = false;
    if (state.currentChunkIndex != previousIndex && _currentDocument)
        co_await _updateCurrentChunk(state.currentChunkIndex);
    if (self)
        Q_EMIT changed();
}

bool ReaderProvider::_isLoaded(qint64 index) const
{
    return std::any_of(_loadedChunks.cbegin(), _loadedChunks.cend(),
                       [index](const TextChunk &c) { return c.chunkIndex == index; });
}

bool ReaderProvider::_selectLoaded(qint64 index)
{
    for (const TextChunk &chunk : std::as_const(_loadedChunks)) {
        if (chunk.chunkIndex == index) {
            _currentChunk = chunk;
            return true;
        }
    }
    return false;
}

QCoro::Task<> ReaderProvider::_loadChunkWindow(qint64 documentId, qint64 centreIndex)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const QList<qint64> window = ChunkWindowCalculator::getWindow(centreIndex, _currentDocument->totalChunks);
    if (window.isEmpty()) {
        _loadedChunks.clear();
        _currentChunk.reset();
        co_return;
    }
    const QList<TextChunk> chunks
        = co_await _repository.getChunksForDocument(documentId, window.size(), window.first());
    if (!self)
        co_return;
    _loadedChunks = chunks;
    if (!_selectLoaded(centreIndex) && !_loadedChunks.isEmpty())
        _currentChunk = _loadedChunks.first();
}

QCoro::Task<> ReaderProvider::_navigateToChunk(qint64 index)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    if (!_isLoaded(index))
        co_await _loadChunkWindow(*_currentDocument->id, index);
    if (!self)
        co_return;
    if (!_selectLoaded(index) && !_loadedChunks.isEmpty())
        _currentChunk = _loadedChunks.first();
}

QCoro::Task<> ReaderProvider::_updateCurrentChunk(qint64 index)
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    if (!_isLoaded(index))
        co_await _loadChunkWindow(*_currentDocument->id, index);
    if (self)
        _selectLoaded(index);
}

QCoro::Task<> ReaderProvider::openDocument(qint64 documentId)
{
    QPointer<ReaderProvider> self(this);
    _isLoading = true;
    _errorMessage.reset();
    Q_EMIT changed();
    try {
        const std::optional<Document> document = co_await _repository.getDocument(documentId);
        if (!self)
            co_return;
        if (!document) {
            _errorMessage = QStringLiteral("Document not found");
            _isLoading = false;
            Q_EMIT changed();
            co_return;
        }
        _currentDocument = document;
        _savedChunkIndex = document->currentChunkIndex;
        // Stamps the last-opened time, which orders the library by recent reading. A library on a
        // full or read-only disk cannot take it, and the document is still there to be read.
        try {
            co_await _repository.saveReadingPosition(documentId, document->currentChunkIndex);
        } catch (const std::exception &e) {
            if (storageProblemOf(e) == StorageProblem::Unknown)
                throw;
            qCWarning(lcModels) << "opening without saving the place:" << textOf(e);
        }
        if (!self)
            co_return;
        _controller.setDocumentTitle(document->title);
        if (document->progressPercent >= 100.0)
            _resumeOption = ResumeOption::completedRestart;
        else if (document->currentChunkIndex > 0 && document->progressPercent > 0.0)
            _resumeOption = ResumeOption::continueOrRestart;
        else
            _resumeOption = ResumeOption::none;
        co_await _loadChunkWindow(documentId, _resumeOption == ResumeOption::none ? 0 : document->currentChunkIndex);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _errorMessage = QStringLiteral("Failed to open document: ") + userTextOf(e);
    }
    if (!self)
        co_return;
    _isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> ReaderProvider::continueFromLastPosition()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 last = std::max<qint64>(0, _currentDocument->totalChunks - 1);
    co_await _navigateToChunk(std::clamp<qint64>(_savedChunkIndex, 0, last));
    if (!self)
        co_return;
    _resumeOption = ResumeOption::none;
    Q_EMIT changed();
}

QCoro::Task<> ReaderProvider::startFromBeginning()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    co_await _navigateToChunk(0);
    if (!self)
        co_return;
    _resumeOption = ResumeOption::none;
    Q_EMIT changed();
}

QCoro::Task<> ReaderProvider::play()
{
    if (!_currentDocument || !_currentChunk)
        co_return;
    co_await _controller.play(*_currentDocument->id, _currentChunk->chunkIndex);
}

QCoro::Task<> ReaderProvider::pause()
{
    co_await _controller.pause();
}

QCoro::Task<> ReaderProvider::resume()
{
    co_await _controller.resume();
}

QCoro::Task<> ReaderProvider::stop()
{
    co_await _controller.stop();
}

QCoro::Task<> ReaderProvider::nextChunk()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 next = (_currentChunk ? _currentChunk->chunkIndex : 0) + 1;
    const qint64 documentId = *_currentDocument->id;
    if (next < _currentDocument->totalChunks) {
        co_await _navigateToChunk(next);
        if (!self)
            co_return;
        Q_EMIT changed();
        if (_playbackState.status == PlaybackStatus::playing || _playbackState.status == PlaybackStatus::paused)
            co_await _controller.play(documentId, next);
    } else {
        co_await _controller.nextChunk();
    }
}

QCoro::Task<> ReaderProvider::previousChunk()
{
    if (!_currentDocument)
        co_return;
    QPointer<ReaderProvider> self(this);
    const qint64 previous = (_currentChunk ? _currentChunk->chunkIndex : 0) - 1;
    const qint64 documentId = *_currentDocument->id;
    if (previous < 0) {
        co_await _controller.previousChunk();
        co_return;
    }
    co_await _navigateToChunk(previous);
    if (!self)
        co_return;
    Q_EMIT changed();
    if (_playbackState.status == PlaybackStatus::playing || _playbackState.status == PlaybackStatus::paused)
        co_await _controller.play(documentId, previous);
}

void ReaderProvider::setVoice(const VoiceModel &voiceModel)
{
    _currentVoiceId = voiceModel.id;
    _controller.setVoiceModel(voiceModel);
    Q_EMIT changed();
}

void ReaderProvider::requestVoice(const QString &voiceId)
{
    for (const VoiceModel &model : std::as_const(_availableVoiceModels)) {
        if (model.id == voiceId) {
            setVoice(model);
            return;
        }
    }
}

QCoro::Task<> ReaderProvider::setSpeed(double speed)
{
    if (!SpeedValidator::isValid(speed))
        co_return;
    QPointer<ReaderProvider> self(this);
    _currentSpeed = speed;
    co_await _controller.setSpeed(speed);
    if (self)
        Q_EMIT changed();
}

QString ReaderProvider::title() const
{
    return _currentDocument ? _currentDocument->title : QStringLiteral("Reader");
}

QString ReaderProvider::positionLabel() const
{
    if (!_currentDocument || _currentDocument->totalChunks <= 0)
        return {};
    const qint64 shown = _currentChunk ? _currentChunk->chunkIndex + 1 : 1;
    return QStringLiteral("%1/%2").arg(shown).arg(_currentDocument->totalChunks);
}

static std::optional<WordHighlighter::Range> highlightFor(const std::optional<TextChunk> &chunk,
                                                          const PlaybackState &state)
{
    if (!chunk || state.status != PlaybackStatus::playing || !state.duration)
        return std::nullopt;
    return WordHighlighter::highlightedWord(chunk->text, state.position.count(), state.duration->count());
}

int ReaderProvider::highlightStart() const
{
    const auto range = highlightFor(_currentChunk, _playbackState);
    return range ? int(range->start) : -1;
}

int ReaderProvider::highlightLength() const
{
    const auto range = highlightFor(_currentChunk, _playbackState);
    return range ? int(range->length) : 0;
}

QString ReaderProvider::statusName() const
{
    return PlaybackStatuses::toString(_playbackState.status).section(QLatin1Char('.'), 1);
}

QString ReaderProvider::resumeOptionName() const
{
    return toString(_resumeOption).section(QLatin1Char('.'), 1);
}
