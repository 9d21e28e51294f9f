// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunk_audio_maker.h"

#include "speech/speech_text_splitter.h"
#include "speech/synthesis_queue.h"
#include "worker_protocol/word_times.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ChunkAudioMaker::ChunkAudioMaker(SynthesisQueue &queue)
    : _queue(queue)
{
}

bool ChunkAudioMaker::isWriteFailure(const std::exception &error)
{
    // The worker's own words for a file it could not write whole.
    const auto *e = dynamic_cast<const TtsSynthesisException *>(&error);
    return e
        && (e->message().startsWith(QLatin1String("Failed to write WAV file"))
            || e->message().startsWith(QLatin1String("Failed to write word times")));
}

QCoro::Task<std::optional<WavJoiner>> ChunkAudioMaker::make(QPointer<ChunkSynthesisJob> job, QString targetPath,
                                                            QString text, double speed, QStringList &written)
{
    const QStringList pieces = SpeechTextSplitter::split(text);
    if (pieces.size() <= 1) {
        co_await _queue.synthesize(job, targetPath, text, speed);
        co_return std::nullopt;
    }

    const QFileInfo targetInfo(targetPath);
    const QDir partsFolder(targetInfo.dir().filePath(QStringLiteral("parts")));
    WavJoiner joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        if (job->cancelled)
            throw TtsSynthesisException(QStringLiteral("Look-ahead synthesis was dropped."));
        const QString partPath = partsFolder.filePath(
            QStringLiteral("%1_part%2_%3.wav").arg(targetInfo.completeBaseName()).arg(i).arg(_nextPartNumber++));
        // A part lives only until it is joined and heard: it is not flushed to disk on its own.
        const QString made
            = co_await _queue.synthesize(job, partPath, pieces[i], speed, WholeFile::Lifetime::transient);
        written << made
                << QFile::decodeName(
                       QByteArray::fromStdString(WordTimes::pathFor(QFile::encodeName(made).toStdString())));
        if (!joined.append(QFile::encodeName(made).toStdString()))
            throw TtsSynthesisException(QStringLiteral("Failed to read synthesized audio from ") + made);
        if (!job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        job->parts << made;
        emit job->partReady(made);
    }
    co_return joined;
}
