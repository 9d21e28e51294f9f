// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunk_audio_maker.h"

#include "speech/speech_text_splitter.h"
#include "speech/synthesis_queue.h"
#include "worker_protocol/word_times.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString timesBeside(const QString &wavPath)
{
    return QFile::decodeName(QByteArray::fromStdString(WordTimes::pathFor(QFile::encodeName(wavPath).toStdString())));
}

} // namespace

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
                                                            QString text, double speed, QStringList &written,
                                                            TtsWorkerProtocol::Lexicon lexicon)
{
    const QStringList pieces = SpeechTextSplitter::split(text);
    if (pieces.size() <= 1) {
        co_await _queue.synthesize(job, targetPath, text, speed, WholeFile::Lifetime::kept, lexicon);
        co_return std::nullopt;
    }

    const QFileInfo targetInfo(targetPath);
    const QDir partsFolder(targetInfo.dir().filePath(QStringLiteral("parts")));
    QStringList paths;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        paths << partsFolder.filePath(
            QStringLiteral("%1_part%2_%3.wav").arg(targetInfo.completeBaseName()).arg(i).arg(_nextPartNumber++));
        // Listed before they exist: whatever ends the making, none of them is left behind.
        written << paths.last() << timesBeside(paths.last());
    }
    // A part lives only until it is joined and heard: it is not flushed to disk on its own.
    const auto ask = [&](qsizetype i) {
        return _queue.synthesize(job, paths[i], pieces[i], speed, WholeFile::Lifetime::transient, lexicon);
    };

    WavJoiner joined;
    std::optional<QCoro::Task<QString>> current;
    current.emplace(ask(0));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // The next part is asked for before this one is awaited, so that the queue can have the
        // worker go on to it without a pause.
        std::optional<QCoro::Task<QString>> following;
        if (!last && job && !job->cancelled)
            following.emplace(ask(i + 1));
        std::exception_ptr failure;
        QString made;
        try {
            made = co_await *current;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && !job)
            failure = std::make_exception_ptr(TtsSynthesisException(QStringLiteral("The TTS engine was shut down.")));
        if (!failure && !last && job->cancelled)
            failure
                = std::make_exception_ptr(TtsSynthesisException(QStringLiteral("Look-ahead synthesis was dropped.")));
        if (!failure && !joined.append(QFile::encodeName(made).toStdString()))
            failure = std::make_exception_ptr(
                TtsSynthesisException(QStringLiteral("Failed to read synthesized audio from ") + made));
        if (failure) {
            // The part asked for ahead ends within one part (dropped, if it still waits): no task
            // of this chunk outlives it.
            if (following) {
                try {
                    co_await *following;
                } catch (...) {
                }
            }
            std::rethrow_exception(failure);
        }
        job->parts << made;
        emit job->partReady(made);
        current = std::move(following);
    }
    co_return joined;
}
