// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_engine_service.h"

#include "platform/worker_process_channel.h"
#include "utils/ecma_whitespace.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"
#include "worker_protocol/word_times.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

namespace Protocol = TtsWorkerProtocol;
using Protocol::Message;
using Outcome = TtsPendingReply::Outcome;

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

// The chunk's audio with the word times the engine kept beside it, when it knows them.
ChunkSynthesisResult withWordTimes(const QString &audioPath, bool storageFull)
{
    const QString wordTimes = fromNativePath(WordTimes::pathFor(nativePath(audioPath)));
    return ChunkSynthesisResult { audioPath, storageFull, QFileInfo(wordTimes).isFile() ? wordTimes : QString() };
}

} // namespace

void TtsPendingReply::settle(Outcome how)
{
    if (outcome != Outcome::waiting)
        return;
    outcome = how;
    emit settled();
}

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
    while (_worker && !_requestChannel) {
        co_await qCoro(this, &SherpaOnnxTtsEngineService::workerStartFinished);
        if (!self)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    }
    // A worker that is up but holds no engine (its last load failed) is reused rather than replaced,
    // so no process is left behind.
    if (!_requestChannel)
        co_await _startWorker();

    TtsPendingReply pending;
    const quint64 id = _send(Protocol::InitMessage {
        voiceModel.isBuiltIn() ? Protocol::EngineKind::flite : Protocol::EngineKind::piper,
        nativePath(voiceModel.modelPath), nativePath(voiceModel.tokensPath), nativePath(voiceModel.dataDir) });
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const auto remaining
            = std::max(_limits.load - std::chrono::milliseconds(waited.elapsed()), std::chrono::milliseconds(0));
        const Outcome outcome = co_await _awaitReply(id, pending, remaining);
        if (!self)
            throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
        if (outcome == Outcome::timedOut) {
            _resetIsolateState();
            throw TtsSynthesisException(QStringLiteral("TTS initialization timed out after %1s. The engine was reset. "
                                                       "Please retry.")
                                            .arg(seconds(_limits.load)));
        }
        if (outcome == Outcome::stopped) {
            throw TtsSynthesisException(
                QStringLiteral("TTS engine stopped while loading the model (%1). The engine was reset. Please retry.")
                    .arg(pending.stopDescription));
        }
        if (pending.reply.as<Protocol::InitializedMessage>())
            break;
        if (const auto *failed = pending.reply.as<Protocol::FailedMessage>()) {
            // The worker released the previous engine before trying this model, so the previous model
            // is not loaded any more either: the next initialize must load it again.
            _isInitialized = false;
            _currentModelId.reset();
            throw TtsSynthesisException(QStringLiteral("Failed to initialize TTS engine: ")
                                        + QString::fromStdString(failed->error));
        }
        // Anything else is no answer: keep waiting for one within the same limit.
        pending.outcome = Outcome::waiting;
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
    TtsPendingReply pending;
    _worker->start();
    const Outcome outcome = co_await _awaitReply(0, pending, _limits.start);
    if (!self)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    // Queued, so that waiting requests look at the outcome after this one has acted on it.
    QMetaObject::invokeMethod(this, &SherpaOnnxTtsEngineService::workerStartFinished, Qt::QueuedConnection);
    if (outcome == Outcome::replied && pending.reply.as<Protocol::ReadyMessage>() && worker && worker == _worker) {
        _requestChannel = _worker;
        co_return;
    }
    if (outcome == Outcome::stopped) {
        throw TtsSynthesisException(
            QStringLiteral("TTS engine stopped while starting (%1). Please retry.").arg(pending.stopDescription));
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
    TtsPendingReply pending;
    const quint64 id = _send(Protocol::SynthesizeMessage { text.toStdString(), speed, nativePath(outputPath) });
    const Outcome outcome = co_await _awaitReply(id, pending, _limits.synthesis);

    std::optional<QString> resultPath;
    std::optional<QString> error;
    switch (outcome) {
    case Outcome::replied:
        if (const auto *result = pending.reply.as<Protocol::ResultMessage>(); result && !result->outputPath.empty()) {
            resultPath = fromNativePath(result->outputPath);
        } else if (const auto *failed = pending.reply.as<Protocol::FailedMessage>()) {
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
                    .arg(pending.stopDescription);
        break;
    case Outcome::waiting:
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
    const QString key = _cacheKey(documentId, chunkIndex, voiceId, speed);
    if (const auto remembered = _audioPathCache.constFind(key); remembered != _audioPathCache.constEnd()) {
        // The audio cache may have been cleared since; a missing file is made again.
        if (QFileInfo(*remembered).isFile())
            co_return withWordTimes(*remembered, false);
        _audioPathCache.remove(key);
    }

    QPointer<SherpaOnnxTtsEngineService> self(this);
    if (const auto cached = co_await _cacheManager.getAudioPath(chunkIndex, documentId, voiceId, speed)) {
        if (self)
            _audioPathCache.insert(key, *cached);
        co_return withWordTimes(*cached, false);
    }

    const CacheCheckResult target
        = co_await _cacheManager.getOutputPathWithCacheCheck(chunkIndex, documentId, voiceId, speed);
    if (!self)
        throw TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
    const QString path = co_await synthesize(target.path, text, speed);
    if (target.isCacheable && self)
        _audioPathCache.insert(key, path);
    co_return withWordTimes(path, !target.isCacheable);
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

QCoro::Task<Outcome> SherpaOnnxTtsEngineService::_awaitReply(quint64 id, TtsPendingReply &pending,
                                                             std::chrono::milliseconds limit)
{
    if (!_worker) {
        pending.stopDescription = QStringLiteral("no worker");
        co_return Outcome::stopped;
    }
    _pending.insert(id, &pending);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &pending, [&pending] { pending.settle(Outcome::timedOut); });
    timer.start(limit);

    QPointer<SherpaOnnxTtsEngineService> self(this);
    if (pending.outcome == Outcome::waiting)
        co_await qCoro(&pending, &TtsPendingReply::settled);
    if (self)
        _pending.remove(id);
    co_return pending.outcome;
}

void SherpaOnnxTtsEngineService::_onMessage(const Message &message)
{
    const auto found = _pending.constFind(message.id);
    if (found == _pending.constEnd() || !*found)
        return; // the answer to an abandoned request
    (*found)->reply = message;
    (*found)->settle(Outcome::replied);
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
    for (const auto &reply : pending) {
        if (!reply)
            continue;
        reply->stopDescription = description;
        reply->settle(Outcome::stopped);
    }
}
