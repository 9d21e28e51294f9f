// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_engine.h"

#include "worker_protocol/word_times.h"

#include <QFile>
#include <QFileInfo>

// Pairs a WAV file with its word times and gives engines that work in one piece their default
// behaviour. The word times file is looked for at the moment of the call, so it must be written or
// removed beforehand.
ChunkSynthesisResult ChunkSynthesisResult::forAudio(const QString &audioPath, bool storageFull)
{
    const QString wordTimes
        = QFile::decodeName(QByteArray::fromStdString(WordTimes::pathFor(QFile::encodeName(audioPath).toStdString())));
    return ChunkSynthesisResult { audioPath, storageFull, QFileInfo(wordTimes).isFile() ? wordTimes : QString() };
}

QCoro::Task<ChunkSynthesisResult> TtsEngine::synthesizeChunkInParts(qint64 chunkIndex, qint64 documentId, QString text,
                                                                    QString voiceId, double speed, SynthesisPriority,
                                                                    QPointer<ChunkAudioParts>)
{
    // Priority and parts are dropped here, so the caller hears of nothing before the whole chunk
    // is done.
    co_return co_await synthesizeChunk(chunkIndex, documentId, std::move(text), std::move(voiceId), speed);
}

QCoro::Task<std::optional<QString>> TtsEngine::readyAudio(qint64, qint64, QString, double)
{
    co_return std::nullopt;
}
