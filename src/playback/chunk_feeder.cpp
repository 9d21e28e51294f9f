// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunk_feeder.h"

#include "models/app_exception.h"
#include "models/text_chunk.h"
#include "platform/audio_player.h"
#include "playback/reading_session.h"
#include "speech/tts_text_preprocessor.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

// Three owned tasks work around one current stream, _stream, and one queued chunk, _queuedNext. A
// chunk goes through firstAudio, take once its file is loaded, and follow once it plays;
// _followParts appends its parts and then starts _lookAhead, whose first finished chunk leads to
// tryQueueNext and _queueNext. When the player reaches the queued file, queuedChunkBegan is
// emitted, and continueWith makes that chunk the current one. After waiting, the tasks check their
// stop flag before they touch the player, because the chunk or setting may have changed meanwhile.
ChunkFeeder::ChunkFeeder(ReadingSession &session, TtsEngine &engine, AudioPlayer &player,
                         DatabaseRepository &repository, PlaybackTimings timings, QObject *parent)
    : QObject(parent)
    , _session(session)
    , _engine(engine)
    , _player(player)
    , _repository(repository)
    , _timings(timings)
{
    connect(&_player, &AudioPlayer::currentIndexChanged, this, &ChunkFeeder::_onPlayerIndexChanged);
}

ChunkFeeder::~ChunkFeeder()
{
    // The tasks use this object, so they have to end before its members go; retiring the streams
    // lets their part files be deleted.
    stop();
}

QString ChunkFeeder::tailVoiceKey(const QString &voiceId, qsizetype from)
{
    return from > 0 ? QStringLiteral("%1~from%2").arg(voiceId).arg(from) : voiceId;
}

std::shared_ptr<ChunkStream> ChunkFeeder::_startStream(const TextChunk &chunk, qsizetype from)
{
    // The offset counts in the chunk's raw text, so the cut comes before preprocessing, which may
    // change lengths. The stream's chunkText is then this tail too.
    const QString text = from > 0 ? chunk.text.mid(from) : chunk.text;
    return ChunkStream::start(_engine, _files, chunk.documentId, chunk.chunkIndex, text,
                              TtsTextPreprocessor::process(text), tailVoiceKey(_session.voiceIdFor(chunk), from),
                              _session.speed());
}

QCoro::Task<ChunkFeeder::FirstAudio> ChunkFeeder::firstAudio(TextChunk chunk, bool listenerRequest, qsizetype from)
{
    if (listenerRequest)
        _engine.dropLookAhead();
    std::shared_ptr<ChunkStream> stream = _startStream(chunk, from);
    co_await ChunkStream::firstPart(stream);
    // Parts are looked at before the error: if synthesis fails after its first part, that part is
    // still played and _followParts reports the failure later.
    if (!stream->parts.paths.isEmpty())
        co_return FirstAudio { .path = stream->parts.paths.first(), .whole = {}, .stream = stream };
    // Audio that existed already, or made in one piece.
    if (stream->error)
        std::rethrow_exception(stream->error);
    co_return FirstAudio { .path = stream->result->audioPath, .whole = *stream->result, .stream = nullptr };
}

void ChunkFeeder::discard(const FirstAudio &audio)
{
    if (audio.stream && audio.stream != _stream)
        audio.stream->retire();
}

void ChunkFeeder::take(const FirstAudio &audio)
{
    // Retires the previous chunk's stream, so it must come before _stream is replaced.
    stop();
    _chunkFirstIndex = 0;
    _stream = audio.stream;
    if (_stream)
        _stream->appended = 1; // the first part is the loaded file
}

void ChunkFeeder::follow()
{
    // A chunk in parts delays the look-ahead until its last part is made; a whole one has nothing
    // to follow, so the look-ahead starts at once.
    if (_stream) {
        _follower.start([this, stream = _stream](OwnedTask::Stop stop) { return _followParts(stop, stream); });
    } else {
        _startLookAhead(_session.currentState().currentChunkIndex);
    }
}

void ChunkFeeder::stop()
{
    // Work already handed to the engine is left alone; dropAhead and dropAll also tell the engine
    // to drop it.
    _follower.stop();
    _stopAhead();
    _retireStream();
}

void ChunkFeeder::dropAhead()
{
    _stopAhead();
    _engine.dropLookAhead();
}

void ChunkFeeder::dropAll()
{
    _stopAhead();
    _engine.dropEverything();
}

void ChunkFeeder::_stopAhead()
{
    _lookingAhead.stop();
    _queueing.stop();
    _dropQueuedNext();
}

void ChunkFeeder::_retireStream()
{
    if (_stream)
        _stream->retire();
    _stream.reset();
}

void ChunkFeeder::_dropQueuedNext()
{
    if (_queuedNext && _queuedNext->stream)
        _queuedNext->stream->retire();
    _queuedNext.reset();
}

void ChunkFeeder::_startLookAhead(qint64 fromChunk)
{
    if (!_engine.preparesAhead() || !_session.currentDocumentId())
        return;
    // The start chunk and speed are fixed here, so the loop does not notice a change of either and
    // has to be stopped and started again.
    _lookingAhead.start([this, documentId = *_session.currentDocumentId(), fromChunk, total = _session.totalChunks(),
                         voiceId = _session.voiceId(), speed = _session.speed()](OwnedTask::Stop stop) {
        return _lookAhead(stop, documentId, fromChunk, total, voiceId, speed);
    });
}

QCoro::Task<> ChunkFeeder::_followParts(OwnedTask::Stop stop, std::shared_ptr<ChunkStream> stream)
{
    bool added = false;
    for (;;) {
        // Reset on each round, so after the loop it tells whether the final round queued a part,
        // which chunkMade passes on.
        added = false;
        while (stream->appended < stream->parts.paths.size()) {
            // Counted before the attempt, so a file the player refuses is skipped instead of being
            // tried forever.
            const QString path = stream->parts.paths[stream->appended++];
            try {
                _player.appendFile(path);
                added = true;
            } catch (const std::exception &e) {
                qCWarning(lcPlayback) << "could not queue" << path << ":" << textOf(e);
            }
        }
        if (added)
            emit partsQueued();
        if (stop->raised)
            co_return;
        // Checked after the appending above, so parts that came in together with the end are still
        // queued.
        if (stream->done)
            break;
        co_await stream->progressed.next();
        if (stop->raised || stream->retired)
            co_return;
    }

    if (stream->error) {
        // The rest of the chunk cannot be made: say so now rather than stop mid-sentence later.
        emit chunkFailed(textOf(stream->error), stream->stopwatch.elapsed());
        co_return;
    }
    if (stream->result)
        emit chunkMade(*stream->result, stream->chunkText, added);
    // A receiver of chunkMade may have stopped the feeder.
    if (stop->raised)
        co_return;
    _startLookAhead(_session.currentState().currentChunkIndex);
}

QCoro::Task<> ChunkFeeder::_lookAhead(OwnedTask::Stop stop, qint64 documentId, qint64 fromChunk, qint64 totalChunks,
                                      QString voiceId, double speed)
{
    // From chunk 4 of 6, the first step makes chunk 5 and the second ends the loop, as 6 is past
    // the last index.
    for (int ahead = 1; ahead <= _timings.lookAheadChunks; ++ahead) {
        const qint64 chunkIndex = fromChunk + ahead;
        if (chunkIndex >= totalChunks)
            co_return;
        try {
            const std::optional<TextChunk> chunk = co_await _repository.getChunk(documentId, chunkIndex);
            if (stop->raised || !chunk)
                co_return;
            co_await _session.prepareEngine();
            if (stop->raised)
                co_return;
            // Each chunk in its language's voice; voiceId is the session's voice when the look-ahead
            // began, which a change of it stops.
            Q_UNUSED(voiceId);
            co_await _engine.synthesizeChunkInParts(chunkIndex, documentId, TtsTextPreprocessor::process(chunk->text),
                                                    _session.voiceIdFor(*chunk), speed, SynthesisPriority::lookAhead,
                                                    nullptr);
        } catch (const std::exception &e) {
            // Dropped, or failing: a listener's request for that chunk reports it if it fails again.
            qCDebug(lcPlayback) << "look-ahead of chunk" << chunkIndex << "ended:" << textOf(e);
            co_return;
        }
        if (stop->raised)
            co_return;
        // Only the direct successor can be queued. This call matters when that chunk gets ready
        // with the end already near.
        if (ahead == 1)
            tryQueueNext();
    }
}

void ChunkFeeder::tryQueueNext()
{
    // Behind a chunk with parts still to come, the next chunk would be played before those parts,
    // hence hasMoreToPlay.
    if (_queueing.isRunning() || _queuedNext || !_engine.preparesAhead() || !_player.canQueue()
        || !_session.currentDocumentId() || hasMoreToPlay())
        return;
    const PlaybackState &state = _session.currentState();
    if (state.status != PlaybackStatus::playing && state.status != PlaybackStatus::paused)
        return;
    const qint64 next = state.currentChunkIndex + 1;
    // Without a duration the time left is unknown. If queueNextWithin were 5 s, a 30 s chunk at 24
    // s would wait (6 s left) and at 26 s would go ahead.
    if (next >= _session.totalChunks() || !state.duration)
        return;
    // Only just before the end, so that a change of speed or voice still reaches the next chunk.
    if (*state.duration - state.position > _timings.queueNextWithin)
        return;
    _queueing.start([this, documentId = *_session.currentDocumentId(), next](OwnedTask::Stop stop) {
        return _queueNext(stop, documentId, next);
    });
}

QCoro::Task<> ChunkFeeder::_queueNext(OwnedTask::Stop stop, qint64 documentId, qint64 next)
{
    std::optional<QString> path;
    std::optional<TextChunk> chunk;
    std::shared_ptr<ChunkStream> stream;
    bool storageFull = false; // made whole, in the temporary folder
    try {
        chunk = co_await _repository.getChunk(documentId, next);
        if (!stop->raised && chunk)
            path = co_await _engine.readyAudio(next, documentId, _session.voiceIdFor(*chunk), _session.speed());
        if (!stop->raised && chunk && !path) {
            // Not whole yet: the look-ahead is still making it (a short chunk leaves it little time).
            // Its parts play on behind this chunk, so the seam stays gapless however far it got.
            stream = _startStream(*chunk);
            co_await ChunkStream::firstPart(stream);
            if (!stream->parts.paths.isEmpty()) {
                path = stream->parts.paths.first();
            } else {
                // Finished without parts: the audio is one file and needs no stream. After a
                // failed synthesis there is no result, path stays empty and nothing is queued.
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
    // Checked again because the waits above gave time for change. A stream not used has to be
    // retired, or its part files would stay held.
    if (stop->raised || !path || _queuedNext || hasMoreToPlay()) {
        if (stream)
            stream->retire();
        co_return;
    }
    // The index the next file will get: a chunk starting at 3 with 4 parts fills 3 to 6, so 7; a
    // whole chunk at 3 gives 4.
    const int playerIndex = _chunkFirstIndex + (_stream ? int(_stream->parts.paths.size()) : 1);
    try {
        _player.appendFile(*path);
    } catch (const std::exception &e) {
        qCWarning(lcPlayback) << "could not queue chunk" << next << ":" << textOf(e);
        if (stream)
            stream->retire();
        co_return;
    }
    // The first part is in the player already; _followParts goes on from the second.
    if (stream)
        stream->appended = 1;
    _queuedNext = QueuedChunk { next, playerIndex, *path, chunk->text, stream, storageFull };
}

void ChunkFeeder::_onPlayerIndexChanged(int index)
{
    if (!_queuedNext || index != _queuedNext->playerIndex)
        return;
    // Copied and cleared before the signal: continueWith calls stop, which would otherwise retire
    // the stream of the chunk just beginning.
    const QueuedChunk next = *_queuedNext;
    _queuedNext.reset();
    emit queuedChunkBegan(next);
}

void ChunkFeeder::continueWith(const QueuedChunk &next)
{
    stop();
    _chunkFirstIndex = next.playerIndex;
    _stream = next.stream;
    // The look-ahead counts from the session's current chunk, so the session must have moved on to
    // this one before continueWith is called.
    follow();
}

std::chrono::milliseconds ChunkFeeder::chunkPosition(std::chrono::milliseconds playerPosition) const
{
    if (!_stream)
        return playerPosition;
    // With the chunk's first file at 3 and the player at 5, this is part 2.
    const int part = _player.currentIndex().value_or(_chunkFirstIndex) - _chunkFirstIndex;
    return _stream->positionIn(part, playerPosition);
}

std::optional<std::chrono::milliseconds> ChunkFeeder::streamLength() const
{
    return _stream ? _stream->length() : std::nullopt;
}

bool ChunkFeeder::atFirstPart() const
{
    return !_stream || _player.currentIndex().value_or(0) == _chunkFirstIndex;
}
