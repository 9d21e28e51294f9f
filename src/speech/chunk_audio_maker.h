// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/chunk_synthesis_job.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/wav_joiner.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class SynthesisQueue;

// Splits a chunk's text into parts and joins their audio: a chunk of one piece is spoken straight
// into its file; a longer one part by part (SpeechTextSplitter) through the synthesis queue, each
// part announced on the job as soon as it is written, so playback can start with the first. The
// parts are joined in memory (WavJoiner); the caller decides where the joined file is written,
// since the cache may refuse it. UI thread.
class ChunkAudioMaker
{
public:
    explicit ChunkAudioMaker(SynthesisQueue &queue);

    // Makes the chunk's audio: nothing when one request wrote it at targetPath, else the parts
    // joined. The parts' files (WAV and word times) it wrote are added to `written`; parts go to a
    // "parts" folder beside targetPath. lexicon goes with every request (see TtsWorkerClient).
    QCoro::Task<std::optional<WavJoiner>> make(QPointer<ChunkSynthesisJob> job, QString targetPath, QString text,
                                               double speed, QStringList &written,
                                               TtsWorkerProtocol::Lexicon lexicon = {});

    // Whether a synthesis failed because its file could not be written (a full or read-only disk).
    static bool isWriteFailure(const std::exception &error);

private:
    SynthesisQueue &_queue;
    quint64 _nextPartNumber = 1;
};
