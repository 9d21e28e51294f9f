// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_engine.h"

QCoro::Task<ChunkSynthesisResult> TtsEngine::synthesizeChunkInParts(qint64 chunkIndex, qint64 documentId, QString text,
                                                                    QString voiceId, double speed, SynthesisPriority,
                                                                    QPointer<ChunkAudioParts>)
{
    co_return co_await synthesizeChunk(chunkIndex, documentId, std::move(text), std::move(voiceId), speed);
}

QCoro::Task<std::optional<QString>> TtsEngine::readyAudio(qint64, qint64, QString, double)
{
    co_return std::nullopt;
}
