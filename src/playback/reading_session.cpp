// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_session.h"

#include "models/text_chunk.h"
#include "platform/audio_player.h"
#include "platform/audio_session.h"
#include "playback/audio_handler.h"
#include "playback/chunk_feeder.h"
#include "playback/position_keeper.h"
#include "playback/sentence_finder.h"
#include "playback/sentence_step.h"
#include "playback/sleep_timer.h"
#include "playback/transport.h"
#include "playback/word_highlighter.h"
#include "storage/database_repository.h"
#include "utils/guarded_task.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "worker_protocol/wav_reader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Gives the failed step, its time and its chunk in one suffix for the error text, which goes to
// both the log and the published state. It begins with a space because callers join it straight
// on, as in "Chunk unreadable [stage=load_chunk, elapsedMs=42, chunk=3]".
QString stageSuffix(const QString &stage, qint64 elapsedMs, qint64 chunkIndex)
{
    return QStringLiteral(" [stage=%1, elapsedMs=%2, chunk=%3]").arg(stage).arg(elapsedMs).arg(chunkIndex);
}

// Builds a state from nothing: position, duration, word ends and the finished flag fall back to
// their defaults. Use it when the chunk or its phase changes; _state.copyWith keeps what is not
// given and suits changes within a chunk.
PlaybackState stateFor(PlaybackStatus status, qint64 chunkIndex, std::optional<QString> error = std::nullopt)
{
    return PlaybackState { .status = status, .currentChunkIndex = chunkIndex, .error = std::move(error) };
}

} // namespace

ReadingSession::ReadingSession(QuillwaveAudioHandler &audioHandler, AudioPlayer &audioPlayer,
                               DatabaseRepository &repository, VoiceModel defaultVoiceModel, TtsEngine &ttsEngine,
                               AudioSession *audioSession, PlaybackTimings timings, QObject *parent)
    : QObject(parent)
    , _audioHandler(audioHandler)
    , _audioPlayer(audioPlayer)
    , _repository(repository)
    , _ttsEngine(ttsEngine)
    , _audioSession(audioSession ? *audioSession : AudioSession::instance())
    , _voices(std::move(defaultVoiceModel))
    , _timings(timings)
    , _positions(std::make_unique<PositionKeeper>(repository))
{
    _feeder = std::make_unique<ChunkFeeder>(*this, ttsEngine, audioPlayer, repository, timings);
    // The callback looks _feeder up when it is called, so the transport asks whichever feeder the
    // session holds at that moment.
    _transport = std::make_unique<Transport>(audioPlayer, timings, [this] { return _feeder->hasMoreToPlay(); });
    _sleepTimer = std::make_unique<SleepTimer>(*this, audioPlayer, timings);

    _placeTimer = new QTimer(this);
    _placeTimer->setInterval(timings.positionSaveInterval);
    // The timer runs for the session's whole life and the test inside decides whether a tick
    // counts, so no state change has to start or stop it. Ticks while paused or preparing save
    // nothing: the pause has saved its own position, and a preparation has no new word yet.
    connect(_placeTimer, &QTimer::timeout, this, [this] {
        if (_documentId && _state.status == PlaybackStatus::playing) {
            const ReadingPosition where = position();
            _positions->remember(*_documentId, where.chunkIndex, where.characterOffset);
        }
    });
    _placeTimer->start();
    connect(_positions.get(), &PositionKeeper::positionSaved, this, &ReadingSession::readingPositionSaved);
    connect(_positions.get(), &PositionKeeper::positionNotSaved, this, &ReadingSession::readingPositionNotSaved);
    connect(_sleepTimer.get(), &SleepTimer::changed, this, &ReadingSession::sleepTimerChanged);
    connect(_transport.get(), &Transport::ended, this, &ReadingSession::_onChunkEnded);
    connect(_feeder.get(), &ChunkFeeder::partsQueued, this, &ReadingSession::_onPartsQueued);
    connect(_feeder.get(), &ChunkFeeder::chunkMade, this, &ReadingSession::_onChunkMade);
    connect(_feeder.get(), &ChunkFeeder::chunkFailed, this, &ReadingSession::_onChunkFailed);
    connect(_feeder.get(), &ChunkFeeder::queuedChunkBegan, this, [this](const ChunkFeeder::QueuedChunk &next) {
        if (!_documentId || !_transport->holdsChunk())
            return;
        // The automatic advance, without loading anything.
        _supersede();
        // This comes after _supersede, which stops the feeder's work for the chunk that ended, and
        // before continueWith, which sets the feeder on the new one. Stopping after continueWith
        // would end the new chunk's work instead.
        _transport->continuedSeamlessly();
        // Text, index and start are set before the first state goes out. _emitState and position()
        // compare _chunkTextIndex with the state's chunk, and a start left over from the last
        // chunk would make _emitState replace the word ends given below.
        _chunkText = next.text;
        _chunkTextIndex = next.chunkIndex;
        _audioStart = 0;
        _audioStartWordEnds.clear();
        // Listeners get synthesizing and then playing, the same sequence that _readChunk
        // publishes, so they need no special case for a chunk that was queued ahead.
        _emitState(stateFor(PlaybackStatus::synthesizing, next.chunkIndex));
        PlaybackState playing = stateFor(PlaybackStatus::playing, next.chunkIndex);
        playing.duration
            = next.stream ? next.stream->length() : WavReader::duration(QFile::encodeName(next.path).toStdString());
        playing.storageFull = next.storageFull;
        // A chunk still being made in parts has no word times to read yet; _onChunkMade adds them
        // once the whole chunk is there.
        if (!next.stream)
            playing.wordEnds
                = WordHighlighter::wordEnds(next.text, ChunkSynthesisResult::forAudio(next.path).wordTimesPath);
        _emitState(playing);
        _audioHandler.updateNowPlaying(next.chunkIndex, _documentTitle, playing.duration, _totalChunks);
        _positions->remember(*_documentId, next.chunkIndex);
        _feeder->continueWith(next);
    });
    connect(&_audioPlayer, &AudioPlayer::positionChanged, this, &ReadingSession::_onPlayerPosition);
    connect(&_audioPlayer, &AudioPlayer::durationChanged, this, &ReadingSession::_onPlayerDuration);
}

ReadingSession::~ReadingSession()
{
    // Raising the request makes a suspended _readChunk return at its next check. The coroutine
    // shares ownership of the request, so the flag outlives this object.
    if (_reading)
        _reading->raised = true;
    // The parts go before what they refer to.
    _sleepTimer.reset();
    _feeder.reset();
}

void ReadingSession::_onPlayerPosition(std::chrono::milliseconds position)
{
    // A position that arrives after a pause or stop is dropped, so a late report from the player
    // cannot move the place that was just saved.
    if (_state.status != PlaybackStatus::playing)
        return;
    // The player counts within the file it is playing; the feeder turns that into a position in
    // the chunk. The two differ once a chunk played in parts is past its first part.
    _emitState(_state.copyWith(std::nullopt, _feeder->chunkPosition(position)));
    _feeder->tryQueueNext();
}

void ReadingSession::_onPlayerDuration(std::optional<std::chrono::milliseconds> duration)
{
    // A chunk played in parts has its own length, not that of the part playing.
    if (duration && _state.status == PlaybackStatus::playing && !_feeder->playsInParts())
        _emitState(_state.copyWith(std::nullopt, std::nullopt, duration));
}

void ReadingSession::setSpeed(double speed)
{
    // An unchanged speed must stop here: going on would drop the audio made ahead and make the
    // current chunk again for nothing.
    if (!SpeedValidator::isValid(speed) || speed == _speed)
        return;
    _speed = speed;
    Q_EMIT speechChanged();
    _onSettingChanged();
}

void ReadingSession::setVoiceModel(const VoiceModel &voiceModel)
{
    // speechChanged goes out even when the choice stays the same, but audio is made again only
    // when it changed.
    const bool changed = _voices.setVoiceModel(voiceModel);
    Q_EMIT speechChanged();
    if (changed)
        _onSettingChanged();
}

void ReadingSession::setLanguageVoices(const QList<VoiceModel> &available, const QHash<QString, QString> &perLanguage)
{
    if (!_voices.setLanguageVoices(available, perLanguage))
        return;
    Q_EMIT speechChanged();
    _onSettingChanged();
}

void ReadingSession::setDocumentVoice(qint64 documentId, const QString &mainLanguage, const QString &voiceId)
{
    if (!_voices.setDocumentVoice(documentId, mainLanguage, voiceId))
        return;
    Q_EMIT speechChanged();
    // A voice can be set for a document that is not being read; it is then just remembered. With
    // no document, the empty optional equals no id, so nothing is made again.
    if (_documentId == documentId)
        _onSettingChanged();
}

QString ReadingSession::voiceIdFor(const TextChunk &chunk)
{
    const SessionVoices::Choice choice = _voices.chooseFor(chunk);
    if (!choice.notice.isEmpty())
        Q_EMIT languageWithoutVoice(choice.notice);
    // The engine is told of the voice before its id goes back to the caller, who will ask for
    // speech with that id.
    if (choice.voice)
        _ttsEngine.knowVoice(*choice.voice);
    return choice.voiceId;
}

void ReadingSession::setVoiceId(const QString &voiceId)
{
    const bool changed = _voices.setVoiceId(voiceId);
    Q_EMIT speechChanged();
    if (changed)
        _onSettingChanged();
}

void ReadingSession::_onSettingChanged()
{
    // Done before the document test: audio made at the old setting is useless whether or not a
    // document is open.
    _feeder->dropAll();
    if (!_documentId)
        return;
    // The screen, the media controls and what is heard agree at once: the chunk being read is
    // made again at the new setting. Paused, it is made again when reading resumes.
    switch (_state.status) {
    case PlaybackStatus::playing:
    // The place is taken here, before _readChunk overwrites the state and _audioStart. A second
    // change during the preparation still finds its place, because position() then returns
    // _audioStart: reading at offset 250 in a sentence that starts at 200 restarts at 200 both
    // times.
    case PlaybackStatus::synthesizing:
        // From the sentence of the word being spoken, not the chunk's start.
        _continuing.start([this, documentId = *_documentId, where = position()](OwnedTask::Stop) {
            return _guarded(_readChunk(_supersede(), documentId, where.chunkIndex, true, where.characterOffset),
                            QStringLiteral("Failed to change the speech: "));
        });
        break;
    case PlaybackStatus::paused:
        _madeAtOldSetting = true;
        break;
    // Idle or failed, there is no chunk to make again; the next play reads the new setting.
    default:
        break;
    }
}

bool ReadingSession::isReading() const
{
    const PlaybackStatus status = _state.status;
    return _documentId
        && (status == PlaybackStatus::synthesizing || status == PlaybackStatus::playing
            || status == PlaybackStatus::paused);
}

ReadingPosition ReadingSession::position() const
{
    // Until its audio plays, reading stands where that audio will start.
    ReadingPosition where { .chunkIndex = _state.currentChunkIndex, .characterOffset = _audioStart };
    // The index test matters while another chunk is being loaded: the state already names the new
    // chunk, but _chunkText still holds the old one, and a word looked up there would give an
    // offset in the wrong text.
    if (_state.duration && _chunkTextIndex == _state.currentChunkIndex
        && (_state.status == PlaybackStatus::playing || _state.status == PlaybackStatus::paused)) {
        // When no word is found for this moment, the offset stays at the start of the audio, so
        // the result still points into this chunk.
        if (const auto word = WordHighlighter::highlightedWord(_chunkText, _state.position.count(),
                                                               _state.duration->count(), _state.wordEnds))
            where.characterOffset = word->start;
    }
    return where;
}

void ReadingSession::setChapterTitle(const QString &title)
{
    if (title == _chapterTitle)
        return;
    _chapterTitle = title;
    _audioHandler.setChapter(title);
    emit chapterChanged();
}

void ReadingSession::releaseDocument(qint64 documentId)
{
    if (_documentId != documentId)
        return;
    _supersede(); // a preparation still running ends silently
    _documentId.reset();
    _totalChunks = 0;
    _documentTitle.clear();
    setChapterTitle({});
    _chunkText.clear();
    // No chunk has index -1, so the cleared text cannot be taken for the text of a chunk.
    _chunkTextIndex = -1;
    _audioStart = 0;
    _audioStartWordEnds.clear();
    _madeAtOldSetting = false;
    try {
        // A player that fails to stop is logged here, so that the steps below still run and the
        // deleted document leaves the media controls and the published state.
        _transport->stop();
    } catch (const std::exception &e) {
        qCWarning(lcPlayback) << "stopping the player for a deleted document failed:" << textOf(e);
    }
    _ttsEngine.dropLookAhead();
    _audioHandler.clearNowPlaying();
    // Quietly: no position to save, no error to show; the reader sees an idle start.
    _emitState(PlaybackState::initial());
}

void ReadingSession::setSleepTimer(bool enabled, int minutes)
{
    _sleepTimer->set(enabled, minutes);
}

bool ReadingSession::sleepTimerEnabled() const
{
    return _sleepTimer->enabled();
}

std::optional<std::chrono::milliseconds> ReadingSession::sleepTimerRemaining() const
{
    return _sleepTimer->remaining();
}

bool ReadingSession::pausedBySleepTimer() const
{
    return _sleepTimer->pausedReading();
}

// The public operations never fail: a failure (a chunk count, a player request or a position
// save that did not work) is logged and published as the state's error, so that it reaches the
// screen instead of vanishing in a task nobody awaits.
QCoro::Task<> ReadingSession::_guarded(QCoro::Task<> work, QString failurePrefix)
{
    QPointer<ReadingSession> self(this);
    // _readChunk turns failures of its own stages into an error state, so what arrives here comes
    // from the steps around it, such as the chunk count in _play or the save in _pause.
    co_await GuardedTask::run(
        std::move(work),
        { lcPlayback, std::move(failurePrefix), this, [self](const QString &text) { self->_publishFailure(text); } });
}

void ReadingSession::_publishFailure(const QString &text)
{
    // Starts from the current state, so chunk and position survive the error. If the save in
    // _pause throws, the state is already paused: it stays paused, gains the error text and can be
    // resumed.
    PlaybackState failed = _state;
    failed.error = text;
    // A paused chunk is still there to resume; anything else has nothing left to go on with.
    if (failed.status != PlaybackStatus::paused)
        failed.status = PlaybackStatus::error;
    _emitState(failed);
}

QCoro::Task<> ReadingSession::play(qint64 documentId, qint64 chunkIndex, qsizetype characterOffset)
{
    co_await _guarded(_play(documentId, chunkIndex, characterOffset), QStringLiteral("Failed to start reading: "));
}

QCoro::Task<> ReadingSession::nextSentence()
{
    co_await _guarded(_stepSentence(+1), QStringLiteral("Failed to go to the next sentence: "));
}

QCoro::Task<> ReadingSession::previousSentence()
{
    co_await _guarded(_stepSentence(-1), QStringLiteral("Failed to go to the previous sentence: "));
}

QCoro::Task<> ReadingSession::pause()
{
    co_await _guarded(_pause(), QStringLiteral("Failed to pause: "));
}

QCoro::Task<> ReadingSession::resume()
{
    co_await _guarded(_resume(), QStringLiteral("Failed to resume: "));
}

QCoro::Task<> ReadingSession::stop()
{
    co_await _guarded(_stop(), QStringLiteral("Failed to stop: "));
}

QCoro::Task<> ReadingSession::nextChunk()
{
    co_await _guarded(_nextChunk(), QStringLiteral("Failed to go to the next chunk: "));
}

QCoro::Task<> ReadingSession::previousChunk()
{
    co_await _guarded(_previousChunk(), QStringLiteral("Failed to go to the previous chunk: "));
}

QCoro::Task<> ReadingSession::_play(qint64 documentId, qint64 chunkIndex, qsizetype characterOffset)
{
    _documentId = documentId;
    _totalChunks = co_await _repository.getChunkCount(documentId);
    // Leaving here also protects the clamp below: with no chunks its upper bound would be -1,
    // under the lower bound 0, which std::clamp does not allow.
    if (_totalChunks == 0) {
        _emitState(stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("Document has no chunks")));
        co_return;
    }
    // Play and resume restart the countdown. The automatic advance does not, so the minutes run on
    // across chunks.
    _sleepTimer->restartCountdown();
    // A document read to the end is stored one past its last index. With 10 chunks, a stored 10
    // becomes 9 here and the last chunk is read; -1 becomes 0.
    co_await _readChunk(_supersede(), documentId, std::clamp<qint64>(chunkIndex, 0, _totalChunks - 1), true,
                        std::max<qsizetype>(characterOffset, 0));
}

// Each preparation holds its own request object, so raising the old one cannot stop the new one.
// This also clears _madeAtOldSetting and makes way for a new state, so callers that need the flag
// or the old position read them first.
OwnedTask::Stop ReadingSession::_supersede()
{
    if (_reading)
        _reading->raised = true;
    _reading = std::make_shared<OwnedTask::StopRequest>();
    _feeder->stop();
    _madeAtOldSetting = false;
    return _reading;
}

// Any co_await here can let a newer request in. That is why `stop` is tested after each one in the
// preparation, before members are written or a state is published: a superseded run must not
// overwrite its successor's.
QCoro::Task<> ReadingSession::_readChunk(OwnedTask::Stop stop, qint64 documentId, qint64 chunkIndex,
                                         bool listenerRequest, qsizetype from)
{
    QPointer<ReadingSession> self(this); // for the parts' sake after a failure
    _transport->beginLoading();
    // LastSentence is a marker, not an offset, and the real start is unknown until the text is
    // loaded. Until then 0 stands in, so position() never returns the marker.
    _audioStart = from == LastSentence ? 0 : from;
    _audioStartWordEnds.clear();
    QElapsedTimer stopwatch;
    stopwatch.start();
    _emitState(stateFor(PlaybackStatus::synthesizing, chunkIndex));

    // Updated before each step, so that the handler at the end can say which one threw.
    QString stage = QStringLiteral("audio_session");
    std::exception_ptr failure;
    std::optional<ChunkFeeder::FirstAudio> audio;
    try {
        co_await _ensureAudioSessionConfigured();
        if (stop->raised)
            co_return;

        stage = QStringLiteral("tts_initialize");
        co_await prepareEngine();
        if (stop->raised)
            co_return;

        stage = QStringLiteral("load_chunk");
        const std::optional<TextChunk> chunk = co_await _repository.getChunk(documentId, chunkIndex);
        if (stop->raised)
            co_return;
        if (!chunk) {
            _emitState(stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("Chunk not found")));
            co_return;
        }

        _chunkText = chunk->text;
        _chunkTextIndex = chunkIndex;
        // Moves back to the start of the sentence, so speech does not begin mid-sentence: 250 in a
        // sentence that starts at 200 gives 200. LastSentence lies beyond any text and so selects
        // the last sentence.
        const qsizetype start = from > 0 ? SentenceFinder::startOf(chunk->text, from) : 0;
        _audioStart = start;

        stage = QStringLiteral("synthesize");
        audio = co_await _feeder->firstAudio(*chunk, listenerRequest, start);
        if (stop->raised) {
            // Until take() below, this coroutine holds the audio and must give it back on every
            // way out: here, after the load, and after the try block when something threw.
            _feeder->discard(*audio);
            co_return;
        }

        stage = QStringLiteral("audio_load");
        const auto loaded = co_await _transport->load(audio->path);
        if (stop->raised) {
            _feeder->discard(*audio);
            co_return;
        }
        // For a chunk played in parts the player knows the length of the loaded part alone, so the
        // stream's length is published instead.
        const auto duration = audio->stream ? audio->stream->length() : loaded;
        _audioHandler.updateNowPlaying(chunkIndex, _documentTitle, duration, _totalChunks);

        stage = QStringLiteral("emit_playing");
        PlaybackState playing = stateFor(PlaybackStatus::playing, chunkIndex);
        playing.duration = duration;
        playing.storageFull = audio->whole.storageFull;
        // These word times count from the sentence where the audio starts, so they are matched
        // with the rest of the text and kept apart; _emitState shifts them to the whole chunk's
        // words.
        if (start > 0)
            _audioStartWordEnds = WordHighlighter::wordEnds(chunk->text.mid(start), audio->whole.wordTimesPath);
        else
            playing.wordEnds = WordHighlighter::wordEnds(chunk->text, audio->whole.wordTimesPath);
        // Copied because the start below still needs the path after `audio` has been given up.
        const QString path = audio->path;
        _feeder->take(*audio);
        // Without this reset, the cleanup after the try block would discard audio that the feeder
        // now owns and the player is using.
        audio.reset(); // the feeder has it
        _emitState(playing);
        _positions->remember(documentId, chunkIndex, start);

        stage = QStringLiteral("play_start");
        // The report may concern a chunk that is no longer being read. Testing the session and the
        // request keeps it from putting an error over a newer chunk's state.
        co_await _transport->startAndConfirm(path, stop, [self, stop, chunkIndex](const QString &text) {
            if (self && !stop->raised)
                self->_emitState(stateFor(PlaybackStatus::error, chunkIndex, text));
        });
        if (!stop->raised)
            _feeder->follow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (audio && self)
        _feeder->discard(*audio);
    // A superseded preparation that fails stays silent, since the screen already shows the newer
    // request.
    if (!failure || stop->raised)
        co_return;

    _transport->reset();
    const QString text = textOf(failure) + stageSuffix(stage, stopwatch.elapsed(), chunkIndex);
    qCWarning(lcPlayback) << "chunk" << chunkIndex << "failed:" << text;
    _emitState(stateFor(PlaybackStatus::error, chunkIndex, text));
}

QCoro::Task<> ReadingSession::_ensureAudioSessionConfigured()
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

QCoro::Task<> ReadingSession::prepareEngine()
{
    co_await _ttsEngine.initialize(_voices.programVoice());
}

void ReadingSession::_onPartsQueued()
{
    // The known length grows as parts are queued. While paused it is not published here;
    // _onChunkMade, which accepts a paused state too, brings it up to date.
    if (_state.status == PlaybackStatus::playing)
        _emitState(_state.copyWith(std::nullopt, std::nullopt, _feeder->streamLength()));
}

void ReadingSession::_onChunkMade(const ChunkSynthesisResult &result, const QString &chunkText, bool partJustQueued)
{
    if (_state.status == PlaybackStatus::playing || _state.status == PlaybackStatus::paused) {
        PlaybackState whole = _state;
        whole.duration = _feeder->streamLength();
        whole.storageFull = result.storageFull;
        // The engine's word times come with the whole chunk: from here on the highlight is exact.
        // Audio made from inside the chunk has them for its own text (placed by _emitState).
        if (_audioStart > 0)
            _audioStartWordEnds = WordHighlighter::wordEnds(chunkText, result.wordTimesPath);
        else
            whole.wordEnds = WordHighlighter::wordEnds(chunkText, result.wordTimesPath);
        _emitState(whole);
    }
    // The player may have played the last part to its end before the synthesis reported done (a
    // part queued just now plays on, and its end is seen as usual).
    if (!partJustQueued)
        _transport->checkEnded();
}

void ReadingSession::_onChunkFailed(const QString &failure, qint64 elapsedMs)
{
    const qint64 chunkIndex = _state.currentChunkIndex;
    const QString text = failure + stageSuffix(QStringLiteral("synthesize"), elapsedMs, chunkIndex);
    qCWarning(lcPlayback) << "chunk" << chunkIndex << "failed:" << text;
    // Superseding comes first, so that the chunk's own preparation, if still suspended, cannot
    // publish over the error below.
    _supersede();
    _transport->stop();
    _emitState(stateFor(PlaybackStatus::error, chunkIndex, text));
}

void ReadingSession::_onChunkEnded()
{
    // An end reported while paused, stopped or preparing must not start the next chunk.
    if (_state.status != PlaybackStatus::playing || !_documentId)
        return;
    const qint64 next = _state.currentChunkIndex + 1;
    if (next < _totalChunks) {
        // The document id is captured by value, because _documentId may be changed or cleared
        // while the next chunk is being prepared.
        _continuing.start(
            [this, documentId = *_documentId, next](OwnedTask::Stop) { return _advanceTo(documentId, next); });
        return;
    }
    _supersede(); // played to the end: its parts are done with
    // The state keeps the last real index while the stored position goes one past it: with 10
    // chunks, the state says 9 and finished, and 10 is saved.
    PlaybackState finished = stateFor(PlaybackStatus::idle, _state.currentChunkIndex);
    finished.finished = true;
    _emitState(finished);
    // One past the last index: read to the end. The save never fails, so a failed write cannot
    // block every later advance.
    _positions->remember(*_documentId, _totalChunks);
}

QCoro::Task<> ReadingSession::_advanceTo(qint64 documentId, qint64 chunkIndex)
{
    QPointer<ReadingSession> self(this);
    std::exception_ptr failure;
    try {
        // False marks this as the automatic advance; the other callers of _readChunk pass true for
        // something the listener asked for or changed.
        co_await _readChunk(_supersede(), documentId, chunkIndex, false);
    } catch (...) {
        failure = std::current_exception();
    }
    // The session is tested first, as it may have been destroyed while the chunk was being
    // prepared.
    if (self && failure)
        _emitState(
            stateFor(PlaybackStatus::error, chunkIndex, QStringLiteral("TTS synthesis failed: ") + textOf(failure)));
}

QCoro::Task<> ReadingSession::_nextChunk()
{
    if (!_documentId)
        co_return;
    const qint64 documentId = *_documentId;
    const qint64 next = _state.currentChunkIndex + 1;
    if (next < _totalChunks) {
        co_await _readChunk(_supersede(), documentId, next, true);
        co_return;
    }
    _supersede();
    _transport->stop();
    // Going forward from the last chunk ends the document as playing it out does, except that the
    // player has to be stopped. The state goes out before the awaited save, so a slow write does
    // not delay the screen.
    PlaybackState finished = stateFor(PlaybackStatus::idle, _totalChunks - 1);
    finished.finished = true;
    _emitState(finished);
    co_await _positions->store(documentId, _totalChunks);
}

QCoro::Task<> ReadingSession::_previousChunk()
{
    if (!_documentId)
        co_return;
    const qint64 previous = _state.currentChunkIndex - 1;
    if (previous >= 0) {
        co_await _readChunk(_supersede(), *_documentId, previous, true);
        co_return;
    }
    if ((_state.status != PlaybackStatus::playing && _state.status != PlaybackStatus::paused) || !_feeder->atFirstPart()
        || _madeAtOldSetting) {
        // Stopped, failed or still preparing: the player holds no audio of this chunk to rewind.
        // Played in parts and past the first, the start is in another file: prepare it again
        // (from the cache, or joining its synthesis, which hands over the parts made so far).
        co_await _readChunk(_supersede(), *_documentId, 0, true);
        co_return;
    }
    _audioPlayer.seek(0ms);
    if (_state.status == PlaybackStatus::playing) {
        // The new position is published at once rather than with the player's next report.
        _emitState(_state.copyWith(std::nullopt, 0ms));
        co_return;
    }
    // Going back while paused also starts reading again, just as it does when the chunk has to be
    // prepared anew.
    _transport->resume();
    _emitState(_state.copyWith(PlaybackStatus::playing, 0ms));
}

QCoro::Task<> ReadingSession::_pause()
{
    // A pause during a preparation does nothing: no audio is playing yet, and the preparation goes
    // on to start it.
    if (_state.status != PlaybackStatus::playing)
        co_return;
    _transport->pause();
    // Published before the save, so the controls react without waiting for the database.
    // position() finds the spoken word in a paused state as well, so the saved place is exact.
    _emitState(_state.copyWith(PlaybackStatus::paused));
    co_await _saveReadingPosition();
}

QCoro::Task<> ReadingSession::_resume()
{
    if (_state.status != PlaybackStatus::paused)
        co_return;
    _sleepTimer->restartCountdown();
    if (_madeAtOldSetting && _documentId) {
        // The speed or the voice changed while paused: the chunk is heard at the new one, from the
        // sentence where it was paused.
        const ReadingPosition where = position();
        // The place was read above because this call replaces the state it is computed from.
        co_await _readChunk(_supersede(), *_documentId, where.chunkIndex, true, where.characterOffset);
        co_return;
    }
    _emitState(_state.copyWith(PlaybackStatus::playing));
    _transport->resume();
}

QCoro::Task<> ReadingSession::_stop()
{
    _supersede(); // running preparations end silently
    _sleepTimer->stopCountdown();
    _ttsEngine.dropLookAhead();
    _transport->stop();
    // A document read to the end keeps its 100 %: its last index would read as one chunk short.
    if (!_state.finished)
        co_await _saveReadingPosition();
    // This must follow the save. position() looks for the spoken word only while playing or
    // paused, so from an idle state at 0 ms the start of the audio would be saved instead of the
    // current word.
    _emitState(_state.copyWith(PlaybackStatus::idle, 0ms));
}

QCoro::Task<> ReadingSession::_saveReadingPosition()
{
    if (!_documentId)
        co_return;
    const ReadingPosition where = position();
    co_await _positions->store(*_documentId, where.chunkIndex, where.characterOffset);
}

// Puts one entry before the audio's word ends for each word it skips, so that indexes match the
// whole chunk's words. For "One two. Three four." read from offset 9, ends of 400 and 900 become
// 0, 0, 400, 900, and index 2 is still "Three".
QList<qint64> ReadingSession::_tailWordEnds(std::optional<std::chrono::milliseconds> duration) const
{
    QList<qint64> ends = _audioStartWordEnds;
    if (ends.isEmpty()) {
        // With neither reported times nor a length there is nothing to estimate from, and the list
        // stays empty.
        if (!duration)
            return {};
        ends = WordHighlighter::estimatedEnds(_chunkText.mid(_audioStart), duration->count());
    }
    const qsizetype before = WordHighlighter::words(_chunkText.left(_audioStart)).size();
    return QList<qint64>(before, 0) + ends;
}

QCoro::Task<> ReadingSession::_stepSentence(int direction)
{
    if (!_documentId)
        co_return;
    const qint64 documentId = *_documentId;
    const qint64 chunkIndex = _state.currentChunkIndex;
    QString text = _chunkText;
    // The text in memory may belong to another chunk, for example when a step comes while the next
    // chunk is still loading. It is then read for this step alone and _chunkText is left to
    // _readChunk.
    if (_chunkTextIndex != chunkIndex) {
        const std::optional<TextChunk> chunk = co_await _repository.getChunk(documentId, chunkIndex);
        // Somewhere else by now (another step, the advance, a stop): this step is stale.
        if (!chunk || _documentId != documentId || _state.currentChunkIndex != chunkIndex)
            co_return;
        text = chunk->text;
    }
    std::optional<SentenceStep::Audio> audio;
    // Existing audio is offered to the plan only if it is this chunk's, has a known length and was
    // made at the current setting. After a change of speed while paused, a seek would play the old
    // speed, so the audio is withheld.
    if ((_state.status == PlaybackStatus::playing || _state.status == PlaybackStatus::paused)
        && _chunkTextIndex == chunkIndex && _state.duration && !_madeAtOldSetting)
        audio = SentenceStep::Audio { .start = _audioStart,
                                      .wordEnds = _state.wordEnds,
                                      .duration = *_state.duration,
                                      .position = _state.position,
                                      .seekable = !_feeder->playsInParts() };
    // The plan is told when this is the first chunk, because a step back from there has no earlier
    // chunk to enter; the previousChunkEnd case relies on that when it subtracts 1.
    const auto step = SentenceStep::plan(text, position().characterOffset, direction, chunkIndex == 0, audio);
    if (!step)
        co_return;
    switch (step->kind) {
    case SentenceStep::Kind::nextChunk:
        co_await _nextChunk();
        co_return;
    case SentenceStep::Kind::previousChunkEnd:
        co_await _readChunk(_supersede(), documentId, chunkIndex - 1, true, LastSentence);
        co_return;
    case SentenceStep::Kind::readFrom:
        co_await _readChunk(_supersede(), documentId, chunkIndex, true, step->offset);
        co_return;
    case SentenceStep::Kind::seek:
        break;
    }
    // Already made: a seek, no synthesis.
    _audioPlayer.seek(step->at);
    if (_state.status == PlaybackStatus::playing) {
        _emitState(_state.copyWith(std::nullopt, step->at));
        co_return;
    }
    // A step while paused starts reading again, as it does in the cases that make new audio.
    _transport->resume();
    _emitState(_state.copyWith(PlaybackStatus::playing, step->at));
}

// Every state goes out through here. The stored copy is the one emitted, so currentState() and the
// signal agree on the word ends even when they are replaced below.
void ReadingSession::_emitState(const PlaybackState &state)
{
    _state = state;
    // For audio that starts inside its chunk, the word ends are worked out again at each
    // publication: until the engine reports them they are estimated from the duration, which grows
    // as parts are queued.
    if (_audioStart > 0 && _chunkTextIndex == state.currentChunkIndex
        && (state.status == PlaybackStatus::playing || state.status == PlaybackStatus::paused))
        _state.wordEnds = _tailWordEnds(state.duration);
    _audioHandler.followChunkPosition(state.position);
    emit stateChanged(_state);
}
