// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/chunk_stream.h"
#include "playback/owned_task.h"
#include "playback/playback_timings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

class AudioPlayer;
class DatabaseRepository;
class ReadingSession;
class TtsEngine;
struct TextChunk;

// Keeps the player fed for the session, part by part: a chunk being synthesised starts with its
// first part and the others are queued behind it as they are made; while a chunk plays, the next
// ones are made ahead at low priority, and the next is queued in the player just before the end,
// so that the advance is seamless. Every loop is owned: the part follower, the look-ahead and the
// queueing of the next chunk each stop when the chunk, the setting or the feeder they work for
// goes. UI thread.
class ChunkFeeder : public QObject
{
    Q_OBJECT

public:
    // The first audio of a chunk a listener asked for.
    struct FirstAudio
    {
        QString path; // the first part, or the whole chunk when it was made already
        ChunkSynthesisResult whole; // when it was made already (no parts)
        std::shared_ptr<ChunkStream> stream; // when it is being made: its parts follow
    };

    // The next chunk, queued in the player behind the one playing, when it begins.
    struct QueuedChunk
    {
        qint64 chunkIndex;
        int playerIndex;
        QString path;
        QString text; // the chunk as shown, for the engine's word times
        std::shared_ptr<ChunkStream> stream; // when it is still being made: its parts follow the first
        bool storageFull = false; // its audio is in the temporary folder, not kept
    };

    ChunkFeeder(ReadingSession &session, TtsEngine &engine, AudioPlayer &player, DatabaseRepository &repository,
                PlaybackTimings timings, QObject *parent = nullptr);
    ~ChunkFeeder() override;

    // Starts making the chunk at the session's voice and speed and waits for its first audio. Throws
    // the synthesis failure when there is not even a first part. A listener's request goes first:
    // look-ahead for another place is no longer wanted (the advance at the end of a chunk keeps it).
    // From a word start inside the chunk, only its text from there on is made (see tailVoiceKey).
    QCoro::Task<FirstAudio> firstAudio(TextChunk chunk, bool listenerRequest, qsizetype from = 0);
    // The audio of a chunk read from inside is kept apart from the whole chunk's under the voice id
    // marked with where it starts: the cache, the shared syntheses and the removal of a voice's
    // audio then treat it as that voice's own, and a later read from the same place reuses it.
    static QString tailVoiceKey(const QString &voiceId, qsizetype from);

    // Gives back a first audio that will not be played after all.
    void discard(const FirstAudio &audio);

    // The chunk now loaded in the player at index 0 becomes the one fed.
    void take(const FirstAudio &audio);
    // Once it plays: its parts follow as they are made, then the chunks after it are made ahead.
    void follow();
    // The queued chunk began (see queuedChunkBegan): it is the one fed from now on.
    void continueWith(const QueuedChunk &next);
    // Nothing more for the player: the chunk, its parts, the queued next chunk and the look-ahead go.
    void stop();
    // Look-ahead made at an old place or setting is dropped; the chunk playing carries on.
    void dropAhead();
    // The speed or the voice changed: everything made at the old one is dropped, the rest of the
    // chunk playing included (its reader makes it again).
    void dropAll();
    // Queues the next chunk when the one playing is about to end and it is ready (see the class).
    void tryQueueNext();

    // The chunk's position from the player's, and its length (estimated while parts are missing;
    // none when it is played whole, then the player's own length counts).
    std::chrono::milliseconds chunkPosition(std::chrono::milliseconds playerPosition) const;
    std::optional<std::chrono::milliseconds> streamLength() const;
    bool playsInParts() const { return _stream != nullptr; }
    // The chunk playing has parts still to be queued or made.
    bool hasMoreToPlay() const { return _stream && _stream->hasMoreToPlay(); }
    // Whether the player holds, at this moment, the first part of the chunk.
    bool atFirstPart() const;

signals:
    // More parts of the chunk playing are queued: its estimated length changed.
    void partsQueued();
    // Every part of the chunk playing is made (result with its word times, if any); partJustQueued:
    // the last part went to the player only now, so the player running out before is no end.
    void chunkMade(const ChunkSynthesisResult &result, const QString &chunkText, bool partJustQueued);
    // The rest of the chunk playing cannot be made.
    void chunkFailed(const QString &text, qint64 elapsedMs);
    // The queued chunk began in the player without a gap.
    void queuedChunkBegan(const ChunkFeeder::QueuedChunk &next);

private:
    QCoro::Task<> _followParts(OwnedTask::Stop stop, std::shared_ptr<ChunkStream> stream);
    QCoro::Task<> _lookAhead(OwnedTask::Stop stop, qint64 documentId, qint64 fromChunk, qint64 totalChunks,
                             QString voiceId, double speed);
    QCoro::Task<> _queueNext(OwnedTask::Stop stop, qint64 documentId, qint64 next);
    void _onPlayerIndexChanged(int index);
    void _startLookAhead(qint64 fromChunk);
    void _dropQueuedNext();
    void _retireStream();
    // The look-ahead, the queueing of the next chunk and the chunk queued already go.
    void _stopAhead();
    std::shared_ptr<ChunkStream> _startStream(const TextChunk &chunk, qsizetype from = 0);

    ReadingSession &_session;
    TtsEngine &_engine;
    AudioPlayer &_player;
    DatabaseRepository &_repository;
    const PlaybackTimings _timings;
    std::shared_ptr<PartFiles> _files = std::make_shared<PartFiles>();

    // The chunk playing now: its first source's index in the player, and the stream of its parts.
    int _chunkFirstIndex = 0;
    std::shared_ptr<ChunkStream> _stream;
    std::optional<QueuedChunk> _queuedNext;
    OwnedTask _follower;
    OwnedTask _lookingAhead;
    OwnedTask _queueing;
};
