// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "models/voice_model.h"

#include <QCoro/QCoroTask>
#include <QString>

// Which WAV file to play for a chunk, whether it went to the temporary folder because storage was
// short (then it is not reused), and the file of word times beside it when the engine reported them
// (see worker_protocol/word_times.h), else empty.
struct ChunkSynthesisResult
{
    QString audioPath;
    bool storageFull = false;
    QString wordTimesPath;
};

// The failure of the speech engine: "TtsSynthesisException: message".
class TtsSynthesisException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TtsSynthesisException"); }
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
};
