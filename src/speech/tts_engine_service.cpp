// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_engine_service.h"

#include "platform/worker_process_channel.h"
#include "speech/audio_plausibility.h"
#include "speech/speech_text_splitter.h"
#include "utils/ecma_whitespace.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "utils/with_timeout.h"
#include "worker_protocol/word_times.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace {

namespace Protocol = TtsWorkerProtocol;
using Protocol::Message;
using Outcome = TtsWorkerAnswer::Outcome;

constexpr qint64 MinimumModelBytes = 102'400;

QString seconds(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0);
}

std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromNativePath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

constexpr qsizetype WavHeaderBytes = 44;

// The sample rate and samples of a WAV file as the worker writes it (44-byte header, 16-bit mono).
std::optional<std::pair<quint32, QByteArray>> readWorkerWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < WavHeaderBytes || !bytes.startsWith("RIFF") || bytes.mid(36, 4) != "data")
        return std::nullopt;
    return std::pair { qFromLittleEndian<quint32>(bytes.constData() + 24), bytes.mid(WavHeaderBytes) };
}

// Writes the joined samples in the worker's own format, whole or not at all: a reader of the cache
// never sees half a file under the chunk's name.
bool writeJoinedWav(const QString &path, quint32 sampleRate, const QByteArray &samples)
{
    QByteArray header(WavHeaderBytes, '\0');
    char *h = header.data();
    const auto u32 = [h](int at, quint32 value) { qToLittleEndian(value, h + at); };
    const auto u16 = [h](int at, quint16 value) { qToLittleEndian(value, h + at); };
    memcpy(h, "RIFF", 4);
    u32(4, quint32(samples.size() + 36));
    memcpy(h + 8, "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, sampleRate);
    u32(28, sampleRate * 2);
    u16(32, 2);
    u16(34, 16);
    memcpy(h + 36, "data", 4);
    u32(40, quint32(samples.size()));
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(header);
    file.write(samples);
    return file.commit();
}

void removeFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        QFile::remove(path);
}

} // namespace

// A part waiting for the worker.
struct SherpaOnnxTtsEngineService::WorkerWaiter
{
    QPointer<TtsChunkJob> job;
    Settlement<> granted;
};

SherpaOnnxTtsEngineService::SherpaOnnxTtsEngineService(CacheManager &cacheManager, QString workerProgram,
                                                       TtsTimeLimits limits, QStringList workerArguments)
    : _cacheManager(cacheManager)
    , _workerProgram(std::move(workerProgram))
    , _workerArguments(std::move(workerArguments))
    , _limits(limits)
{
}

SherpaOnnxTtsEngineService::SherpaOnnxTtsEngineService(CacheManager &cacheManager, const KnownFolders &knownFolders)
    : SherpaOnnxTtsEngineService(cacheManager, workerBeside(knownFolders))
{
}

SherpaOnnxTtsEngineService::~SherpaOnnxTtsEngineService()
{
    // Waiting requests end by their own time limits and then find the service gone.
    _pending.clear();
    if (_worker) {
        _worker->disconnect(this);
        _worker->kill();
    }
}

QString SherpaOnnxTtsEngineService::workerBeside(const KnownFolders &knownFolders)
{
    return QDir(knownFolders.executableFolder()).filePath(QStringLiteral("quillwave-tts-worker"));
}

qint64 SherpaOnnxTtsEngineService::workerProcessId() const
{
    return _worker ? _worker->processId() : 0;
}

QString SherpaOnnxTtsEngineService::_cacheKey(qint64 documentId, qint64 chunkIndex, const QString &voiceId,
                                              double speed)
{
    return QStringLiteral("%1:%2:%3:%4").arg(documentId).arg(chunkIndex).arg(SpeedValidator::format(speed), voiceId);
}

QCoro::Task<> SherpaOnnxTtsEngineService::initialize(VoiceModel voiceModel)
{
    if (_isInitialized && _currentModelId == voiceModel.id)
        co_return;

    // A built-in voice is compiled into the worker: there are no files to look at.
    if (!voiceModel.isBuiltIn()) {
        const QFileInfo model(voiceModel.modelPath);
        if (!model.exists())
            throw TtsSynthesisException(QStringLiteral("Model file not found: ") + voiceModel.modelPath);
        if (!QFileInfo::exists(voiceModel.tokensPath))
            throw TtsSynthesisException(QStringLiteral("Tokens file not found: ") + voiceModel.tokensPath);
        if (model.size() < MinimumModelBytes)
            throw TtsSynthesisException(
                QStringLiteral("Model file is too small to be a valid ONNX model. Please ensure "
                               "the voice model has been properly downloaded."));
        if (!voiceModel.dataDir.isEmpty()) {
            if (!QFileInfo(voiceModel.dataDir).isDir())
                throw TtsSynthesisException(QStringLiteral("espeak-ng-data directory not found: ")
                                            + voiceModel.dataDir);
            if (!QFileInfo::exists(voiceModel.dataDir + QStringLiteral("/phondata")))
                throw TtsSynthesisException(QStringLiteral("espeak-ng-data is incomplete (phondata missing): ")
                                            + voiceModel.dataDir);
        }
    }

    QPointer<SherpaOnnxTtsEngineService> self(this);
    // Another request may be starting the worker already (the player asks for the next chunk while
    // the first is still being prepared): wait for that start rather than replace its worker.
    while (_worker && !_requestChannel && _workerStart && !_workerStart->isSettled()) {
        const std::shared_ptr<Settlement<>> start = _workerStart;
        co_await start->wait();
        if (!self)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    }
    // A worker that is up but holds no engine (its last load failed) is reused rather than replaced,
    // so no process is left behind.
    if (!_requestChannel)
        co_await _startWorker();

    const quint64 id = _send(Protocol::InitMessage {
        voiceModel.isBuiltIn() ? Protocol::EngineKind::flite : Protocol::EngineKind::piper,
        nativePath(voiceModel.modelPath), nativePath(voiceModel.tokensPath), nativePath(voiceModel.dataDir) });
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const auto remaining
            = std::max(_limits.load - std::chrono::milliseconds(waited.elapsed()), std::chrono::milliseconds(0));
        const TtsWorkerAnswer answer = co_await _awaitReply(id, remaining);
        if (!self)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        if (answer.outcome == Outcome::timedOut) {
            _resetIsolateState();
            throw TtsSynthesisException(QStringLiteral("TTS initialization timed out after %1s. The engine was reset. "
                                                       "Please retry.")
                                            .arg(seconds(_limits.load)));
        }
        if (answer.outcome == Outcome::stopped) {
            throw TtsSynthesisException(
                QStringLiteral("TTS engine stopped while loading the model (%1). The engine was reset. Please retry.")
                    .arg(answer.stopDescription));
        }
        if (answer.reply.as<Protocol::InitializedMessage>())
            break;
        if (const auto *failed = answer.reply.as<Protocol::FailedMessage>()) {
            // The worker released the previous engine before trying this model, so the previous model
            // is not loaded any more either: the next initialize must load it again.
            _isInitialized = false;
            _currentModelId.reset();
            throw TtsSynthesisException(QStringLiteral("Failed to initialize TTS engine: ")
                                        + QString::fromStdString(failed->error));
        }
        // Anything else is no answer: keep waiting for one within the same limit.
    }

    _isInitialized = true;
    _currentModelId = voiceModel.id;
}

QCoro::Task<> SherpaOnnxTtsEngineService::_startWorker()
{
    if (_worker)
        _resetIsolateState();

    _worker = new WorkerProcessChannel(_workerProgram, _workerArguments, this);
    connect(_worker, &WorkerProcessChannel::messageReceived, this, &SherpaOnnxTtsEngineService::_onMessage);
    connect(_worker, &WorkerProcessChannel::stopped, this, &SherpaOnnxTtsEngineService::_onWorkerStopped);
    QPointer<WorkerProcessChannel> worker(_worker);
    QPointer<SherpaOnnxTtsEngineService> self(this);

    // The worker's first message, "ready", carries id 0.
    const auto start = std::make_shared<Settlement<>>();
    _workerStart = start;
    _worker->start();
    const TtsWorkerAnswer answer = co_await _awaitReply(0, _limits.start);
    if (!self)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    // Its waiters resume from the event loop, so they see the outcome after this start acted on it.
    start->settle();
    if (answer.outcome == Outcome::replied && answer.reply.as<Protocol::ReadyMessage>() && worker
        && worker == _worker) {
        _requestChannel = _worker;
        co_return;
    }
    if (answer.outcome == Outcome::stopped) {
        throw TtsSynthesisException(
            QStringLiteral("TTS engine stopped while starting (%1). Please retry.").arg(answer.stopDescription));
    }
    // A worker that does not come up is of no use; end it instead of leaving it running.
    _resetIsolateState();
    throw Exception(QStringLiteral("TTS worker did not start within %1s. The engine was reset. Please retry.")
                        .arg(seconds(_limits.start)));
}

QCoro::Task<QString> SherpaOnnxTtsEngineService::synthesize(QString outputPath, QString text, double speed)
{
    if (!_isInitialized || !_requestChannel)
        throw TtsSynthesisException(QStringLiteral("TTS engine not initialized. Call initialize() first."));
    if (ecmaTrim(text).isEmpty())
        throw TtsSynthesisException(QStringLiteral("Cannot synthesize empty text."));

    QElapsedTimer stopwatch;
    stopwatch.start();
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const quint64 id = _send(Protocol::SynthesizeMessage { text.toStdString(), speed, nativePath(outputPath) });
    const TtsWorkerAnswer answer = co_await _awaitReply(id, _limits.synthesis);

    std::optional<QString> resultPath;
    std::optional<QString> error;
    switch (answer.outcome) {
    case Outcome::replied:
        if (const auto *result = answer.reply.as<Protocol::ResultMessage>(); result && !result->outputPath.empty()) {
            resultPath = fromNativePath(result->outputPath);
        } else if (const auto *failed = answer.reply.as<Protocol::FailedMessage>()) {
            error = QString::fromStdString(failed->error);
        } else {
            error = QStringLiteral("Unexpected response from isolate");
        }
        break;
    case Outcome::timedOut:
        if (self)
            _resetIsolateState();
        error = QStringLiteral("Synthesis timed out after %1s. The TTS engine was reset. Please retry.")
                    .arg(seconds(_limits.synthesis));
        break;
    case Outcome::stopped:
        error = QStringLiteral("TTS engine stopped during synthesis (%1). The engine was reset. Please retry.")
                    .arg(answer.stopDescription);
        break;
    }
    const qint64 elapsedMs = stopwatch.elapsed();

    if (resultPath && !error)
        co_return *resultPath;
    throw TtsSynthesisException(error.value_or(QStringLiteral("Unknown synthesis error"))
                                + QStringLiteral(" [elapsedMs=%1, textLen=%2]").arg(elapsedMs).arg(text.size()));
}

QCoro::Task<ChunkSynthesisResult> SherpaOnnxTtsEngineService::synthesizeChunk(qint64 chunkIndex, qint64 documentId,
                                                                              QString text, QString voiceId,
                                                                              double speed)
{
    co_return co_await synthesizeChunkInParts(chunkIndex, documentId, std::move(text), std::move(voiceId), speed,
                                              SynthesisPriority::listener, nullptr);
}

QCoro::Task<std::optional<QString>> SherpaOnnxTtsEngineService::readyAudio(qint64 chunkIndex, qint64 documentId,
                                                                           QString voiceId, double speed)
{
    const QString key = _cacheKey(documentId, chunkIndex, voiceId, speed);
    if (const auto remembered = _audioPathCache.constFind(key); remembered != _audioPathCache.constEnd()) {
        // The audio cache may have been cleared since; a missing file is made again.
        if (QFileInfo(*remembered).isFile())
            co_return *remembered;
        _audioPathCache.remove(key);
    }
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const auto cached = co_await _cacheManager.getAudioPath(chunkIndex, documentId, voiceId, speed);
    if (cached && self)
        _audioPathCache.insert(key, *cached);
    co_return cached;
}

QCoro::Task<ChunkSynthesisResult> SherpaOnnxTtsEngineService::synthesizeChunkInParts(qint64 chunkIndex,
                                                                                     qint64 documentId, QString text,
                                                                                     QString voiceId, double speed,
                                                                                     SynthesisPriority priority,
                                                                                     QPointer<ChunkAudioParts> parts)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    if (const auto ready = co_await readyAudio(chunkIndex, documentId, voiceId, speed)) {
        // A file cached before implausible audio was refused is made again rather than replayed.
        const auto problem = AudioPlausibility::problemWith(text, *ready, speed);
        if (!problem)
            co_return ChunkSynthesisResult::forAudio(*ready);
        qCWarning(lcSpeech) << "dropping implausible cached audio:" << *problem;
        QFile::remove(*ready);
        if (self)
            _audioPathCache.remove(_cacheKey(documentId, chunkIndex, voiceId, speed));
    }
    if (!self)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));

    // One synthesis per chunk, voice and speed: a request for a chunk already being made (by the
    // look-ahead, typically) joins it and lends it its priority.
    const QString key = _cacheKey(documentId, chunkIndex, voiceId, speed);
    QPointer<TtsChunkJob> job = _jobs.value(key);
    const bool fresh = !job;
    if (fresh) {
        job = new TtsChunkJob(this);
        job->priority = priority;
        _jobs.insert(key, job);
    }
    if (priority == SynthesisPriority::listener) {
        job->priority = priority;
        job->cancelled = false;
    }
    if (parts) {
        job->partsHandedOut = true;
        for (const QString &path : std::as_const(job->parts)) {
            parts->paths << path;
            emit parts->partReady(path);
        }
        connect(job, &TtsChunkJob::partReady, parts, [parts](const QString &path) {
            parts->paths << path;
            emit parts->partReady(path);
        });
    }
    if (fresh)
        _runJob(job, key, chunkIndex, documentId, text, voiceId, speed);
    if (job && !job->done)
        co_await qCoro(job.get(), &TtsChunkJob::finished);
    if (!job)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    if (job->error)
        std::rethrow_exception(job->error);
    co_return *job->result;
}

void SherpaOnnxTtsEngineService::dropLookAhead()
{
    // Look-ahead for the old position, voice or speed is no longer wanted; what a listener asked
    // for before is still finished (and cached), but after everything asked for from now on.
    for (const auto &job : std::as_const(_jobs)) {
        if (!job)
            continue;
        // A chunk someone plays from its parts is finished, whatever its priority.
        if (job->priority == SynthesisPriority::lookAhead && !job->partsHandedOut)
            job->cancelled = true;
        job->priority = SynthesisPriority::lookAhead;
    }
}

QCoro::Task<> SherpaOnnxTtsEngineService::_runJob(QPointer<TtsChunkJob> job, QString key, qint64 chunkIndex,
                                                  qint64 documentId, QString text, QString voiceId, double speed)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    QStringList written; // parts on disk, removed here unless a listener plays them
    try {
        CacheCheckResult target
            = co_await _cacheManager.getOutputPathWithCacheCheck(chunkIndex, documentId, voiceId, speed);
        if (!self || !job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        QString path;
        bool cacheUnwritable = false;
        try {
            path = co_await _makeChunkAudio(job, target.path, text, speed, written);
        } catch (const TtsSynthesisException &e) {
            // A full disk: reading goes on from the temporary folder, and the file is not kept. Only
            // before any part was heard, so no part is ever played twice.
            if (!target.isCacheable || !job || !job->parts.isEmpty()
                || !(e.message().contains(QLatin1String("Failed to write WAV file"))
                     || e.message().contains(QLatin1String("Failed to write word times"))))
                throw;
            qCWarning(lcSpeech) << "the audio cache cannot be written, using the temporary folder:" << e.message();
            cacheUnwritable = true;
        }
        if (cacheUnwritable) {
            const QString temporary
                = co_await _cacheManager.getTemporaryOutputPath(chunkIndex, documentId, voiceId, speed);
            if (!self || !job)
                throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
            target = CacheCheckResult { temporary, false };
            path = co_await _makeChunkAudio(job, target.path, text, speed, written);
        }
        if (!self || !job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        // Audio far too short for its text (speech data gone under the worker) is refused, not cached.
        if (const auto problem = AudioPlausibility::problemWith(text, path, speed)) {
            qCWarning(lcSpeech) << "refusing implausible audio:" << *problem;
            QFile::remove(path);
            throw TtsSynthesisException(QStringLiteral("The voice produced far too little audio for this passage, so "
                                                       "it was not kept. Its speech data may be missing or damaged: "
                                                       "choose another voice, or restart Quillwave."));
        }
        if (target.isCacheable)
            _audioPathCache.insert(key, path);
        job->result = ChunkSynthesisResult::forAudio(path, !target.isCacheable);
    } catch (...) {
        if (job)
            job->error = std::current_exception();
    }
    if (!job || !job->partsHandedOut)
        removeFiles(written);
    if (self && _jobs.value(key) == job)
        _jobs.remove(key);
    if (job) {
        job->done = true;
        emit job->finished();
        job->deleteLater();
    }
}

QCoro::Task<QString> SherpaOnnxTtsEngineService::_makeChunkAudio(QPointer<TtsChunkJob> job, QString targetPath,
                                                                 QString text, double speed, QStringList &written)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const QStringList pieces = SpeechTextSplitter::split(text);
    if (pieces.size() <= 1)
        co_return co_await _synthesizeInTurn(job, targetPath, text, speed);

    const QFileInfo targetInfo(targetPath);
    const QDir partsFolder(targetInfo.dir().filePath(QStringLiteral("parts")));
    QByteArray samples;
    quint32 sampleRate = 0;
    // The engine's word times of each part, moved by the audio before it; kept only when every
    // part has them.
    std::optional<std::vector<WordTimes::Word>> words = std::vector<WordTimes::Word> {};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!self || !job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        if (job->cancelled)
            throw TtsSynthesisException(QStringLiteral("Look-ahead synthesis was dropped."));
        const QString partPath = partsFolder.filePath(
            QStringLiteral("%1_part%2_%3.wav").arg(targetInfo.completeBaseName()).arg(i).arg(_nextPartNumber++));
        const QString made = co_await _synthesizeInTurn(job, partPath, pieces[i], speed);
        written << made;
        const std::string partTimes = WordTimes::pathFor(nativePath(made));
        written << fromNativePath(partTimes);
        const auto wav = readWorkerWav(made);
        if (!wav || (sampleRate != 0 && wav->first != sampleRate))
            throw TtsSynthesisException(QStringLiteral("Failed to read synthesized audio from ") + made);
        sampleRate = wav->first;
        if (words) {
            const qint64 offsetMs = sampleRate ? qint64(samples.size() / 2) * 1000 / sampleRate : 0;
            if (auto partWords = WordTimes::read(partTimes)) {
                for (WordTimes::Word &word : *partWords) {
                    word.endMs += offsetMs;
                    words->push_back(std::move(word));
                }
            } else {
                words.reset();
            }
        }
        samples += wav->second;
        if (!job)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        job->parts << made;
        emit job->partReady(made);
    }
    // The times go first, as the worker writes them: a WAV file never stands without its times.
    const std::string joinedTimes = WordTimes::pathFor(nativePath(targetPath));
    if (words && !WordTimes::write(joinedTimes, *words))
        throw TtsSynthesisException(QStringLiteral("Failed to write word times to ") + fromNativePath(joinedTimes));
    if (!writeJoinedWav(targetPath, sampleRate, samples)) {
        std::error_code ignored;
        std::filesystem::remove(joinedTimes, ignored);
        throw TtsSynthesisException(QStringLiteral("Failed to write WAV file to ") + targetPath);
    }
    co_return targetPath;
}

QCoro::Task<QString> SherpaOnnxTtsEngineService::_synthesizeInTurn(TtsChunkJob *job, QString outputPath, QString text,
                                                                   double speed)
{
    QPointer<SherpaOnnxTtsEngineService> self(this);
    co_await _acquireWorker(job);
    if (!self)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    std::exception_ptr failure;
    QString path;
    try {
        path = co_await synthesize(outputPath, text, speed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        _releaseWorker();
    if (failure)
        std::rethrow_exception(failure);
    co_return path;
}

QCoro::Task<> SherpaOnnxTtsEngineService::_acquireWorker(TtsChunkJob *job)
{
    if (!_workerBusy) {
        _workerBusy = true;
        co_return;
    }
    WorkerWaiter waiter { job, {} };
    _workerQueue.append(&waiter);
    co_await waiter.granted.wait();
}

void SherpaOnnxTtsEngineService::_releaseWorker()
{
    if (_workerQueue.isEmpty()) {
        _workerBusy = false;
        return;
    }
    // Listeners first, each kind in the order it came; the worker stays busy for the one chosen.
    const auto listener = std::find_if(_workerQueue.begin(), _workerQueue.end(), [](const WorkerWaiter *waiter) {
        return !waiter->job || waiter->job->priority == SynthesisPriority::listener;
    });
    WorkerWaiter *next = listener != _workerQueue.end() ? *listener : _workerQueue.first();
    _workerQueue.removeOne(next);
    next->granted.settle();
}

void SherpaOnnxTtsEngineService::_resetIsolateState()
{
    _dropWorker();
    // Requests still waiting on that worker will never be answered.
    _failPending(QStringLiteral("the engine was reset by another request"));
}

void SherpaOnnxTtsEngineService::_dropWorker()
{
    if (_worker && _requestChannel)
        _requestChannel->send(Message { _nextRequestId++, Protocol::DisposeMessage {} });
    if (_worker) {
        // A native call cannot be interrupted, so the process is killed; nothing it sends afterwards
        // is read, and the system releases its engine.
        _worker->disconnect(this);
        _worker->kill();
        _worker->deleteLater();
    }
    _worker = nullptr;
    _requestChannel = nullptr;
    _isInitialized = false;
    _currentModelId.reset();
}

quint64 SherpaOnnxTtsEngineService::_send(Protocol::Payload payload)
{
    const Message message { _nextRequestId++, std::move(payload) };
    if (_requestChannel && !_requestChannel->send(message))
        qCWarning(lcSpeech) << "could not send" << message.kindName() << "to the synthesis worker";
    return message.id;
}

QCoro::Task<TtsWorkerAnswer> SherpaOnnxTtsEngineService::_awaitReply(quint64 id, std::chrono::milliseconds limit)
{
    if (!_worker)
        co_return TtsWorkerAnswer { Outcome::stopped, {}, QStringLiteral("no worker") };
    Settlement<TtsWorkerAnswer> answer;
    _pending.insert(id, &answer);
    QPointer<SherpaOnnxTtsEngineService> self(this);
    const bool answered = co_await answer.wait(limit);
    if (self && _pending.value(id) == &answer)
        _pending.remove(id);
    co_return answered ? answer.value() : TtsWorkerAnswer { Outcome::timedOut, {}, {} };
}

void SherpaOnnxTtsEngineService::_onMessage(const Message &message)
{
    Settlement<TtsWorkerAnswer> *answer = _pending.take(message.id);
    if (!answer)
        return; // the answer to an abandoned request
    answer->settle(TtsWorkerAnswer { Outcome::replied, message, {} });
}

void SherpaOnnxTtsEngineService::_onWorkerStopped(const QString &description)
{
    // The requests of a dead worker fail now rather than at their time limits, and the service starts
    // over as after a time-out.
    _dropWorker();
    _failPending(description);
}

void SherpaOnnxTtsEngineService::_failPending(const QString &description)
{
    const auto pending = std::exchange(_pending, {});
    for (Settlement<TtsWorkerAnswer> *answer : pending)
        answer->settle(TtsWorkerAnswer { Outcome::stopped, {}, description });
}
