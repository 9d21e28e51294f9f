// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "models/voice_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// Which WAV file to play for a chunk, whether it went to the temporary folder because storage was
// short (then it is not reused), and the file of word times beside it when the engine reported them
// (see worker_protocol/word_times.h), else empty.
struct ChunkSynthesisResult
{
    QString audioPath;
    bool storageFull = false;
    QString wordTimesPath;

    // Audio already made, with the word times the engine keeps beside it when there are any.
    static ChunkSynthesisResult forAudio(const QString &audioPath, bool storageFull = false);
};

// The failure of the speech engine: "TtsSynthesisException: message".
class TtsSynthesisException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TtsSynthesisException"); }
};

// Who is waiting for a synthesis, most urgent first: a listener (play, next, previous) goes before
// any look-ahead, and look-ahead before an export that makes a whole book in the background.
enum class SynthesisPriority
{
    listener,
    lookAhead,
    exporting
};

// The audio of one chunk while it is being made: a WAV file per part (a sentence or a piece of
// one), in reading order, announced as each is written, so playback can start with the first.
// The receiver owns the announced files and removes them when it has played them.
class ChunkAudioParts : public QObject
{
    Q_OBJECT

public:
    QStringList paths;
    // Cleared once its player gave the chunk up (read elsewhere, or made again): the rest of the
    // chunk is not wanted for its sake any more.
    bool wanted = true;

signals:
    void partReady(const QString &path);
};

// What playback needs of the speech engine. SherpaOnnxTtsEngineService is the real one; the seam
// lets the playback controller be tested with a synthesis it can hold back or fail at will.
// UI thread only.
class TtsEngine
{
public:
    virtual ~TtsEngine() = default;

    // Starts the worker and loads the model when needed; returns at once when it is loaded already.
    virtual QCoro::Task<> initialize(VoiceModel voiceModel) = 0;

    // A WAV file for the chunk: from memory, from the audio cache on disk, or by synthesis.
    virtual QCoro::Task<ChunkSynthesisResult> synthesizeChunk(qint64 chunkIndex, qint64 documentId, QString text,
                                                              QString voiceId, double speed)
        = 0;

    // The same, with a priority, announcing the parts on `parts` as they are made when the chunk is
    // synthesised now in more than one part (nothing is announced for audio that already exists).
    // An engine that works in one piece ignores both.
    virtual QCoro::Task<ChunkSynthesisResult> synthesizeChunkInParts(qint64 chunkIndex, qint64 documentId, QString text,
                                                                     QString voiceId, double speed,
                                                                     SynthesisPriority priority,
                                                                     QPointer<ChunkAudioParts> parts);

    // The chunk's audio when it is ready now (memory or disk cache), without synthesis.
    virtual QCoro::Task<std::optional<QString>> readyAudio(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                           double speed);

    // Whether this engine makes chunks ahead of playback (look-ahead, readyAudio, parts).
    virtual bool preparesAhead() const { return false; }

    // Drops look-ahead work that no listener waits for: the position, voice or speed changed.
    // Those syntheses stop before their next part and fail with TtsSynthesisException.
    virtual void dropLookAhead() { }
    // Drops everything made at the old speed or voice, the rest of the chunk being read included: its
    // reader makes it again at the new one. A worker busy with such audio is not waited for.
    virtual void dropEverything() { dropLookAhead(); }

    // A voice that chunks may be asked in by its id: a document in several languages is read in
    // several voices, and each chunk is made in its own, whatever voice was loaded last.
    virtual void knowVoice(const VoiceModel &voiceModel) { Q_UNUSED(voiceModel); }
};
