// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiobook_export.h"

#include "export/export_exception.h"
#include "import/epub_extractor.h"
#include "playback/word_highlighter.h"
#include "speech/cache_manager.h"
#include "speech/chunk_audio_maker.h"
#include "speech/synthesis_queue.h"
#include "speech/tts_text_preprocessor.h"
#include "storage/database_repository.h"
#include "utils/logging.h"
#include "worker_protocol/wav_reader.h"
#include "worker_protocol/word_times.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <sys/resource.h>

namespace {

// The author and cover the book's kept copy names (EPUB only); an export never fails for them.
EpubExtractor::Details bookDetails(const QString &keptCopy)
{
    if (!keptCopy.endsWith(QLatin1String(".epub"), Qt::CaseInsensitive) || !QFileInfo::exists(keptCopy))
        return {};
    try {
        return EpubExtractor().detailsOf(keptCopy);
    } catch (const std::exception &e) {
        qCWarning(lcImport) << "the book's author and cover could not be read:" << e.what();
        return {};
    }
}

constexpr qint64 PartMs = 30 * 60 * 1000;
// How far the workers may go ahead of the encoder: enough to keep both busy, little in memory.
constexpr qint64 AheadLimit = 24;

// unfinished() knows a work folder by this file; a folder without it is passed over.
const QString StateFileName = QStringLiteral("export.json");

// WordTimes works on encoded file names, so the path is encoded for it and decoded again.
QString timesBeside(const QString &wavPath)
{
    return QFile::decodeName(QByteArray::fromStdString(WordTimes::pathFor(QFile::encodeName(wavPath).toStdString())));
}

// run() stores this name in export.json. unfinished() reads "opus" back and takes anything else as
// m4b, so the two must change together.
QString formatName(AudiobookWriter::Format format)
{
    return format == AudiobookWriter::Format::opus ? QStringLiteral("opus") : QStringLiteral("m4b");
}

// Where a chapter that starts at charOffset of a chunk starts in the chunk's audio: at the end of
// the word before it, from the engine's word times; in proportion to the text without them.
qint64 offsetInChunk(const QString &text, qint64 charOffset, const QString &wavPath, qint64 durationMs)
{
    // A chapter at the very start needs no search, and an empty text would divide by zero below.
    if (charOffset <= 0 || text.isEmpty())
        return 0;
    const QList<WordHighlighter::Range> words = WordHighlighter::words(text);
    const QList<qint64> ends = WordHighlighter::wordEnds(text, timesBeside(wavPath));
    // The times are used only when there is exactly one end for each word; otherwise the index of
    // a word would not fit the list of ends.
    if (!words.isEmpty() && ends.size() == words.size()) {
        qsizetype first = 0;
        // Counts the words that end at or before charOffset. With words ending at characters 3, 7
        // and 13 and charOffset 8, first becomes 2, and ends[1] is the answer.
        while (first < words.size() && words[first].start + words[first].length <= charOffset)
            ++first;
        // No word before the chapter means the start of the chunk. The cap keeps the mark within
        // the chunk's audio when a word time runs past it.
        return first == 0 ? 0 : std::min(ends[first - 1], durationMs);
    }
    // Character 50 of 200 in 8000 ms of audio gives 2000 ms. An offset past the text counts as its
    // end.
    return durationMs * std::min<qint64>(charOffset, text.size()) / text.size();
}

} // namespace

// One worker of the export, with its own queue.
struct AudiobookExport::Lane
{
    // Declared first, so destroyed last: the queue is built on the worker, and the maker on the
    // queue.
    std::unique_ptr<TtsWorkerClient> worker;
    std::unique_ptr<SynthesisQueue> queue;
    std::unique_ptr<ChunkAudioMaker> maker;
    std::unique_ptr<ChunkSynthesisJob> job;
    // The lane's running _runLane(); run() awaits it before the lane is destroyed.
    std::optional<QCoro::Task<>> task;
};

// One chunk of the document, held at its chunkIndex. The lane that takes it sets audioPath, and
// run() waits for that before encoding it.
struct AudiobookExport::Chunk
{
    QString text;
    std::optional<QString> audioPath; // once made or found
};

// A worker count below one is raised to one: without a lane no chunk would be made, and run()
// would wait for the first one without end.
AudiobookExport::AudiobookExport(DatabaseRepository &repository, CacheManager &cache, QString workerProgram,
                                 QString exportsFolder, int workers, TtsTimeLimits limits, QObject *parent)
    : QObject(parent)
    , _repository(repository)
    , _cache(cache)
    , _workerProgram(std::move(workerProgram))
    , _exportsFolder(std::move(exportsFolder))
    , _workerCount(std::max(1, workers))
    , _limits(limits)
{
}

AudiobookExport::~AudiobookExport()
{
    _stopLanes();
}

QString AudiobookExport::workFolderFor(const QString &exportsFolder, const ExportRequest &request)
{
    // The chunks depend on the document, the voice and the speed only: a second try with another
    // file name or format still finds them.
    QString voice = request.voice.id;
    // Anything outside this set, path separators included, becomes an underscore, so the id stays
    // one folder name: "en/amy 1" gives "en_amy_1".
    voice.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return QDir(exportsFolder)
        .filePath(QStringLiteral("document_%1_%2_%3")
                      .arg(request.documentId)
                      .arg(voice, CacheManager::_formatSpeed(request.speed)));
}

QList<ExportRequest> AudiobookExport::unfinished(const QString &exportsFolder, const QList<VoiceModel> &voices)
{
    QList<ExportRequest> found;
    const QDir root(exportsFolder);
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(root.filePath(name + QLatin1Char('/') + StateFileName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Damaged JSON gives an empty object, and so an empty voice id to look for.
        const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
        const QString voiceId = state[QLatin1String("voice")].toString();
        const auto voice = std::find_if(voices.begin(), voices.end(), [&](const auto &v) { return v.id == voiceId; });
        // An export whose voice is not in the given list is not offered, but its folder stays.
        if (voice == voices.end())
            continue;
        // yieldToListening is not stored, so an export found here has the default, true.
        found << ExportRequest { .documentId = state[QLatin1String("document")].toInteger(),
                                 .outputPath = state[QLatin1String("output")].toString(),
                                 .format = state[QLatin1String("format")].toString() == QLatin1String("opus")
                                     ? AudiobookWriter::Format::opus
                                     : AudiobookWriter::Format::m4b,
                                 .voice = *voice,
                                 .speed = state[QLatin1String("speed")].toDouble(1.0) };
    }
    return found;
}

void AudiobookExport::discard(const QString &exportsFolder, const ExportRequest &request)
{
    // export.json goes with the chunks, so unfinished() does not find this export again.
    QDir(workFolderFor(exportsFolder, request)).removeRecursively();
    // What a killed run was writing.
    QFile::remove(AudiobookWriter::temporaryPathFor(request.outputPath));
}

void AudiobookExport::cancel()
{
    // Set before the workers are reset, so that the errors this causes in the lanes are taken as a
    // cancellation and not as a failure.
    _cancelled = true;
    // Killing the workers is what stops within a second: a part being spoken is not waited for.
    _stopLanes();
    // run() may be waiting for a chunk that will not come now; it wakes, sees _cancelled and
    // throws ExportCancelled.
    _progress.wake();
}

// Only sets the stop in motion: the coroutines of the lanes still have to end, and run() awaits
// them before it clears _lanes.
void AudiobookExport::_stopLanes()
{
    for (auto &lane : _lanes) {
        if (lane->job)
            lane->job->cancelled = true;
        if (lane->queue)
            lane->queue->dropUnwanted();
        if (lane->worker)
            lane->worker->reset();
    }
}

// The encoding half of the export. It checks the request, starts the lanes and then takes the
// chunks strictly by index, while the lanes finish them in whatever order they can. The halves
// meet in _chunks, _encoded and _failure, and wake each other through _progress; since all of this
// runs on one thread, there are no locks.
QCoro::Task<> AudiobookExport::run(ExportRequest request)
{
    QPointer<AudiobookExport> self(this);
    QElapsedTimer clock;
    clock.start();
    // The lanes read the voice, speed and document from this member.
    _request = request;
    _cancelled = false;
    _failure = nullptr;
    _chapterStarts.clear();
    _chunkStarts.clear();
    _chunksSynthesised = 0;
    _chunksReused = 0;
    _firstAudioMs = -1;

    const auto document = co_await _repository.getDocument(request.documentId);
    if (!document)
        throw ExportException(QStringLiteral("The document is no longer in the library."));
    const QList<TextChunk> texts = co_await _repository.getChunksForDocument(request.documentId);
    const QList<Chapter> chapters = co_await _repository.chaptersOf(request.documentId);
    const EpubExtractor::Details details = bookDetails(document->localFilePath);
    if (texts.isEmpty())
        throw ExportException(QStringLiteral("The document has no text to read."));
    // Cleared first, so that no audioPath of an earlier run survives the resize.
    _chunks.clear();
    _chunks.resize(size_t(texts.size()));
    for (const TextChunk &chunk : texts) {
        // Placed by chunkIndex, not by position in the list. An index out of range is ignored, and
        // a missing one leaves an empty text.
        if (chunk.chunkIndex >= 0 && chunk.chunkIndex < texts.size())
            _chunks[size_t(chunk.chunkIndex)].text = chunk.text;
    }
    // Without chapters the count starts at one part and grows as half hours are reached.
    _chapterCount = chapters.isEmpty() ? 1 : int(chapters.size());

    {
        // Checked before any synthesis. The writer, which opens the file, is made only when the
        // first chunk is ready, and a bad folder would show that late.
        const QFileInfo out(request.outputPath);
        if (!out.dir().exists() || !QFileInfo(out.absolutePath()).isWritable())
            throw ExportException(QStringLiteral("The folder %1 cannot be written to.").arg(out.absolutePath()));
    }

    // The work folder and what it is for, so that an interrupted export can be offered again.
    _workFolder = workFolderFor(_exportsFolder, request);
    if (!QDir().mkpath(_workFolder))
        throw ExportException(QStringLiteral("The folder for the export's audio could not be made: ") + _workFolder);
    {
        // QSaveFile replaces the file only on commit, so a crash here leaves no half-written state
        // for unfinished() to read.
        QSaveFile state(QDir(_workFolder).filePath(StateFileName));
        const QJsonObject json { { "document", request.documentId },
                                 { "output", request.outputPath },
                                 { "format", formatName(request.format) },
                                 { "voice", request.voice.id },
                                 { "speed", request.speed } };
        if (!state.open(QIODevice::WriteOnly) || state.write(QJsonDocument(json).toJson()) < 0 || !state.commit())
            throw ExportException(AudiobookWriter::diskFullMessage());
    }

    _lanes.clear();
    for (int i = 0; i < _workerCount; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->worker = std::make_unique<TtsWorkerClient>(_workerProgram, _limits);
        lane->queue = std::make_unique<SynthesisQueue>(*lane->worker);
        lane->maker = std::make_unique<ChunkAudioMaker>(*lane->queue);
        lane->job = std::make_unique<ChunkSynthesisJob>();
        lane->job->priority = SynthesisPriority::exporting;
        _lanes.push_back(std::move(lane));
    }
    // The counters are set and all lanes are stored before the first one starts, because a QCoro
    // task runs at once up to its first suspension and reads them.
    _nextToMake = 0;
    _encoded = 0;
    for (auto &lane : _lanes)
        lane->task.emplace(_runLane(*lane));

    // Kept for later, since C++ allows no co_await inside a catch block and the lanes must be
    // awaited before the error goes on.
    std::exception_ptr failure;
    try {
        std::unique_ptr<AudiobookWriter> writer;
        qint64 writtenMs = 0;
        // The chapters are walked once alongside the chunks, so they must come in the order of
        // their chunks.
        qsizetype nextChapter = 0;
        for (qint64 index = 0; index < qint64(_chunks.size()); ++index) {
            // A wake-up says only that something changed, perhaps another chunk, so the condition
            // is tested again each time.
            while (!_cancelled && !_failure && !_chunks[size_t(index)].audioPath)
                co_await _progress.next();
            if (!self || _cancelled)
                throw ExportCancelled();
            // A failure in any lane ends the export, even if this chunk is ready.
            if (_failure)
                std::rethrow_exception(_failure);
            const QString wav = *_chunks[size_t(index)].audioPath;
            const auto audio = WavReader::readPcm16Mono(QFile::encodeName(wav).toStdString());
            if (!audio)
                throw ExportException(QStringLiteral("The audio of a chunk could not be read: ") + wav);
            // Made only now because the writer needs the sample rate. The first chunk's rate holds
            // for the whole file, so all chunks must share it.
            if (!writer) {
                writer = std::make_unique<AudiobookWriter>(request.outputPath, request.format,
                                                           AudiobookWriter::Tags { .title = document->title,
                                                                                   .author = details.author,
                                                                                   .performer = request.voice.name,
                                                                                   .language = request.voice.language,
                                                                                   .cover = details.cover },
                                                           audio->sampleRate);
                if (chapters.isEmpty()) {
                    writer->addChapter(QStringLiteral("Part 1"), 0);
                    _chapterStarts << 0;
                }
            }
            // The samples are held as bytes, two for each 16-bit sample.
            const qint64 sampleCount = qint64(audio->samples.size() / 2);
            // 66150 samples at 22050 Hz give 3000 ms.
            const qint64 durationMs = sampleCount * 1000 / audio->sampleRate;
            // A loop, since several chapters may start in one chunk. One that names an earlier
            // chunk is put at the start of this one.
            while (nextChapter < chapters.size() && chapters[nextChapter].chunkIndex <= index) {
                const Chapter &chapter = chapters[nextChapter];
                const qint64 within = chapter.chunkIndex == index
                    ? offsetInChunk(_chunks[size_t(index)].text, chapter.charOffset, wav, durationMs)
                    : 0;
                writer->addChapter(chapter.title, writtenMs + within);
                _chapterStarts << writtenMs + within;
                ++nextChapter;
                _chapterNumber = int(nextChapter);
            }
            if (chapters.isEmpty()) {
                // A part starts at each half hour.
                while ((_chapterStarts.size()) * PartMs < writtenMs + durationMs) {
                    // With one part so far, a chunk from 1,795,000 to 1,805,000 ms starts "Part 2"
                    // at 1,800,000, inside the chunk. A chunk that ends exactly on the half hour
                    // starts none, so no part is left empty at the end.
                    const qint64 start = qint64(_chapterStarts.size()) * PartMs;
                    writer->addChapter(QStringLiteral("Part %1").arg(_chapterStarts.size() + 1), start);
                    _chapterStarts << start;
                }
                _chapterNumber = int(_chapterStarts.size());
                _chapterCount = std::max(_chapterCount, _chapterNumber);
            }
            _chunkStarts << writtenMs;
            writer->append(reinterpret_cast<const int16_t *>(audio->samples.data()), size_t(sampleCount));
            writtenMs += durationMs;
            if (_firstAudioMs < 0)
                _firstAudioMs = clock.elapsed();
            // Raises the limit up to which the lanes may work ahead; the wake() below lets those
            // waiting at it go on.
            _encoded = index + 1;
            _fraction = double(_encoded) / double(_chunks.size());
            // Assumes that the rest goes at the pace so far: a quarter done in 60 s leaves 180 s.
            _remainingMs = qint64(double(clock.elapsed()) * (1.0 - _fraction) / _fraction);
            emit progressChanged();
            _progress.wake();
        }
        if (!writer)
            throw ExportException(QStringLiteral("The document has no text to read."));
        // If this fails, on a full disk for example, the work folder stays, and another try finds
        // the chunks made.
        writer->finish();
    } catch (...) {
        failure = std::current_exception();
    }

    // The workers end before anything they might still write is removed.
    if (self) {
        // After a success the lanes have no chunk left to take and end by themselves.
        if (failure)
            _stopLanes();
        // A lane may still be waiting at the limit; it has to wake to see that it is done.
        _progress.wake();
        for (auto &lane : _lanes) {
            // The coroutines use their Lane and _chunks until they end. _runLane() catches every
            // exception, so none comes out of this await.
            if (lane->task)
                co_await std::move(*lane->task);
        }
        _lanes.clear();
    }
    if (failure) {
        // Rethrown here just to learn its type. Any failure but a cancellation keeps the folder,
        // and with it the chunks for the next run.
        try {
            std::rethrow_exception(failure);
        } catch (const ExportCancelled &) {
            // Cancelled by the user: nothing is kept to resume.
            QDir(_workFolder).removeRecursively();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // The file is whole: the export's own chunks are not needed any more.
    QDir(_workFolder).removeRecursively();
    _fraction = 1.0;
    _remainingMs = 0;
    emit progressChanged();
}

// The synthesising half of the export: starts the lane's worker, then takes one free chunk after
// another until none is left. No exception leaves it; a failure goes into _failure, from where
// run() throws it.
QCoro::Task<> AudiobookExport::_runLane(Lane &lane)
{
    try {
        co_await lane.worker->initialize(_request.voice);
        // The export yields to listening: its workers run at the lowest scheduling priority.
        if (const qint64 pid = lane.worker->processId(); pid > 0 && _request.yieldToListening)
            setpriority(PRIO_PROCESS, id_t(pid), 19);
        while (!_cancelled && !_failure && _nextToMake < qint64(_chunks.size())) {
            // With chunks 0 to 9 encoded, _encoded is 10 and chunks up to 33 may be taken; 34
            // waits until run() has encoded one more.
            if (_nextToMake >= _encoded + AheadLimit) {
                co_await _progress.next();
                continue;
            }
            // Taken and raised with no suspension in between, so two lanes cannot get the same
            // chunk.
            const qint64 index = _nextToMake++;
            co_await _makeChunk(lane, index);
            _progress.wake();
        }
    } catch (...) {
        // The first failure is kept, as later ones may only follow from it. After a cancellation
        // none is recorded.
        if (!_cancelled && !_failure)
            _failure = std::current_exception();
        _progress.wake();
    }
}

// Looks in the playback cache, then in the work folder, and synthesises only if both have nothing.
// It returns with audioPath set or throws. A cached file is used where it lies, without a copy.
QCoro::Task<> AudiobookExport::_makeChunk(Lane &lane, qint64 index)
{
    // The reference holds across the awaits because _chunks is not resized while lanes run.
    Chunk &chunk = _chunks[size_t(index)];
    // Audio the listener has had made already at this voice and speed.
    const auto cached = co_await _cache.getAudioPath(index, _request.documentId, _request.voice.id, _request.speed);
    // A path from the cache is not enough: the file must also read as a complete WAV, or the
    // search goes on.
    if (cached
        && WavReader::readFormat(QFile::encodeName(*cached).toStdString()).value_or(WavReader::Format {}).complete) {
        chunk.audioPath = *cached;
        ++_chunksReused;
        co_return;
    }
    // The index is enough for a name, since the folder already stands for document, voice and
    // speed.
    const QString target = QDir(_workFolder).filePath(QStringLiteral("chunk_%1.wav").arg(index));
    // Made by an earlier run of this export (files are written whole or not at all).
    if (const auto format = WavReader::readFormat(QFile::encodeName(target).toStdString());
        format && format->complete) {
        chunk.audioPath = target;
        ++_chunksReused;
        co_return;
    }
    // make() adds its files here as it goes, so they are known for removal even when it throws.
    QStringList written;
    std::optional<WavJoiner> joined;
    try {
        joined = co_await lane.maker->make(QPointer<ChunkSynthesisJob>(lane.job.get()), target,
                                           TtsTextPreprocessor::process(chunk.text), _request.speed, written);
    } catch (const std::exception &error) {
        for (const QString &path : written)
            QFile::remove(path);
        // An error after cancel() comes from stopping the worker, so it is reported as a
        // cancellation.
        if (_cancelled)
            throw ExportCancelled();
        if (ChunkAudioMaker::isWriteFailure(error))
            throw ExportException(AudiobookWriter::diskFullMessage());
        throw;
    }
    // Without a joiner there is nothing left to write, and target is taken as made.
    if (joined && !joined->write(QFile::encodeName(target).toStdString())) {
        for (const QString &path : written)
            QFile::remove(path);
        throw ExportException(AudiobookWriter::diskFullMessage());
    }
    for (const QString &path : written)
        QFile::remove(path);
    // Set only once the file is in place, because run() reads it as soon as it sees the path.
    chunk.audioPath = target;
    ++_chunksSynthesised;
}

int AudiobookExport::chunkCount() const
{
    return int(_chunks.size());
}
