// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunk_stream.h"

#include "speech/speech_text_splitter.h"
#include "worker_protocol/wav_reader.h"

#include <QFile>

// A stream carries the synthesis of one chunk: _run awaits the engine, the partReady handler
// records each part's duration, and both wake whoever waits on progressed. Part files are counted
// in PartFiles, and a stream gives up its holds once it is both retired and done, whichever comes
// last.
void PartFiles::hold(const QString &path)
{
    ++_holders[path];
}

void PartFiles::release(const QStringList &paths)
{
    for (const QString &path : paths) {
        auto found = _holders.find(path);
        // With two holders the first release leaves 1 and keeps the file; the second reaches 0 and
        // deletes it.
        if (found != _holders.end() && --*found > 0)
            continue;
        _holders.remove(path);
        QFile::remove(path);
    }
}

std::shared_ptr<ChunkStream> ChunkStream::start(TtsEngine &engine, std::shared_ptr<PartFiles> files, qint64 documentId,
                                                qint64 chunkIndex, const QString &chunkText, const QString &speech,
                                                const QString &voiceId, double speed)
{
    auto stream = std::make_shared<ChunkStream>();
    stream->_files = std::move(files);
    stream->stopwatch.start();
    stream->texts = SpeechTextSplitter::split(speech);
    stream->chunkText = chunkText;
    // A shared pointer in the handler would make the stream own itself through its parts and never
    // be freed.
    ChunkStream *raw = stream.get();
    QObject::connect(&stream->parts, &ChunkAudioParts::partReady, &stream->parts, [raw](const QString &path) {
        raw->_files->hold(path);
        // An unreadable file counts as zero, so durations and paths keep matching by index.
        raw->durations
            << WavReader::duration(QFile::encodeName(path).toStdString()).value_or(std::chrono::milliseconds(0));
        raw->progressed.wake();
    });
    // Started after the connection, so no early part is missed; the coroutine's own pointer keeps
    // the stream alive until synthesis ends.
    _run(stream,
         engine.synthesizeChunkInParts(chunkIndex, documentId, speech, voiceId, speed, SynthesisPriority::listener,
                                       &stream->parts));
    return stream;
}

void ChunkStream::retire()
{
    if (retired)
        return;
    retired = true;
    parts.wanted = false;
    // Until then parts may still arrive, so _run releases them at the end.
    if (done)
        _files->release(parts.paths);
}

QCoro::Task<> ChunkStream::firstPart(std::shared_ptr<ChunkStream> stream)
{
    while (!stream->done && stream->parts.paths.isEmpty())
        co_await stream->progressed.next();
}

QCoro::Task<> ChunkStream::_run(std::shared_ptr<ChunkStream> stream, QCoro::Task<ChunkSynthesisResult> synthesis)
{
    try {
        stream->result = co_await synthesis;
    } catch (...) {
        // Kept rather than thrown, since nobody awaits _run; users of the stream look at error.
        stream->error = std::current_exception();
    }
    stream->done = true;
    if (stream->retired)
        stream->_files->release(stream->parts.paths);
    stream->progressed.wake();
}

std::optional<std::chrono::milliseconds> ChunkStream::length() const
{
    if (durations.isEmpty())
        return std::nullopt;
    std::chrono::milliseconds made { 0 };
    for (const auto duration : durations)
        made += duration;
    if (done || durations.size() >= texts.size())
        return made;
    qsizetype madeText = 0, allText = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        allText += texts[i].size();
        if (i < durations.size())
            madeText += texts[i].size();
    }
    if (madeText == 0)
        return made;
    // Scaled by text length: 2000 ms for 40 of 100 characters gives 5000 ms.
    return std::chrono::milliseconds(made.count() * allText / madeText);
}

std::chrono::milliseconds ChunkStream::positionIn(int part, std::chrono::milliseconds partPosition) const
{
    std::chrono::milliseconds offset { 0 };
    // After parts of 2000 and 3000 ms, 500 ms into part 2 is 5500 ms.
    for (int i = 0; i < part && i < durations.size(); ++i)
        offset += durations[i];
    return offset + partPosition;
}
