// SPDX-License-Identifier: GPL-3.0-or-later
#include "tts_worker_client.h"

#include "platform/worker_process_channel.h"
#include "speech/tts_engine.h"
#include "utils/ecma_whitespace.h"
#include "utils/logging.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

namespace Protocol = TtsWorkerProtocol;
using Protocol::Message;
using Outcome = TtsWorkerAnswer::Outcome;

constexpr qint64 MinimumModelBytes = 102'400;

// What a listener is told after the worker was lost in the middle of a passage: what happened,
// and that pressing Play is all it takes (the next request starts a new worker).
const QString GoOn = QStringLiteral("Press Play to go on: the speech engine starts again by itself.");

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

TtsSynthesisException shutDown()
{
    return TtsSynthesisException(QStringLiteral("The TTS engine was shut down."));
}

} // namespace

TtsWorkerClient::TtsWorkerClient(QString workerProgram, TtsTimeLimits limits, QStringList workerArguments,
                                 QObject *parent)
    : QObject(parent)
    , _workerProgram(std::move(workerProgram))
    , _workerArguments(std::move(workerArguments))
    , _limits(limits)
{
    // Several looks within the silence limit, so silence is found soon after it passes.
    _silenceCheck.setInterval(std::max<int>(Protocol::AliveIntervalMs, int(_limits.silence.count() / 8)));
    connect(&_silenceCheck, &QTimer::timeout, this, &TtsWorkerClient::_checkSilence);
}

TtsWorkerClient::~TtsWorkerClient()
{
    // Waiting requests end by their own time limits and then find the client gone: resumed now,
    // they would run on into callers that are being taken down with it.
    _pending.clear();
    if (_worker) {
        _worker->disconnect(this);
        _worker->kill();
    }
}

qint64 TtsWorkerClient::processId() const
{
    return _worker ? _worker->processId() : 0;
}

QCoro::Task<> TtsWorkerClient::initialize(VoiceModel voiceModel)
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

    QPointer<TtsWorkerClient> self(this);
    // Another request may be starting the worker already (the player asks for the next chunk while
    // the first is still being prepared): wait for that start rather than replace its worker.
    while (_worker && !_requestChannel && _workerStart && !_workerStart->isSettled()) {
        const std::shared_ptr<Settlement<>> start = _workerStart;
        co_await start->wait();
        if (!self)
            throw shutDown();
    }
    // A worker that is up but holds no engine (its last load failed) is reused rather than replaced,
    // so no process is left behind.
    if (!_requestChannel)
        co_await _startWorker();

    const auto engine = voiceModel.engine == VoiceEngine::builtIn ? Protocol::EngineKind::flite
        : voiceModel.engine == VoiceEngine::espeak                ? Protocol::EngineKind::espeak
                                                                  : Protocol::EngineKind::piper;
    const quint64 id = _send(Protocol::InitMessage {
        engine, nativePath(voiceModel.modelPath), nativePath(voiceModel.tokensPath), nativePath(voiceModel.dataDir) });
    const TtsWorkerAnswer answer = co_await _awaitReply(id, _limits.load);
    if (!self)
        throw shutDown();
    switch (answer.outcome) {
    case Outcome::timedOut:
        reset();
        throw TtsSynthesisException(
            QStringLiteral("TTS initialization timed out after %1s. The engine was reset. Please retry.")
                .arg(seconds(_limits.load)));
    case Outcome::silent:
        throw TtsSynthesisException(QStringLiteral("The speech engine stopped responding while it loaded the voice, "
                                                   "so it was ended. Please retry."));
    case Outcome::stopped:
        throw TtsSynthesisException(
            QStringLiteral("TTS engine stopped while loading the model (%1). The engine was reset. Please retry.")
                .arg(answer.stopDescription));
    case Outcome::replied:
        break;
    }
    if (const auto *failed = answer.reply.as<Protocol::FailedMessage>()) {
        // The worker released the previous engine before trying this model, so the previous model
        // is not loaded any more either: the next initialize must load it again.
        _isInitialized = false;
        _currentModelId.reset();
        throw TtsSynthesisException(QStringLiteral("Failed to initialize TTS engine: ")
                                    + QString::fromStdString(failed->error));
    }
    if (!answer.reply.as<Protocol::InitializedMessage>()) {
        reset();
        throw TtsSynthesisException(QStringLiteral("The speech engine gave an unexpected answer while it loaded the "
                                                   "voice, so it was ended. Please retry."));
    }
    _isInitialized = true;
    _currentModelId = voiceModel.id;
}

QCoro::Task<> TtsWorkerClient::_startWorker()
{
    if (_worker)
        reset();

    _worker = new WorkerProcessChannel(_workerProgram, _workerArguments, this);
    connect(_worker, &WorkerProcessChannel::messageReceived, this, &TtsWorkerClient::_onMessage);
    connect(_worker, &WorkerProcessChannel::stopped, this, &TtsWorkerClient::_onWorkerStopped);
    QPointer<WorkerProcessChannel> worker(_worker);
    QPointer<TtsWorkerClient> self(this);

    // The worker's first message, "ready", carries id 0.
    const auto start = std::make_shared<Settlement<>>();
    _workerStart = start;
    _worker->start();
    const TtsWorkerAnswer answer = co_await _awaitReply(0, _limits.start);
    if (!self)
        throw shutDown();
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
    reset();
    throw Exception(QStringLiteral("TTS worker did not start within %1s. The engine was reset. Please retry.")
                        .arg(seconds(_limits.start)));
}

QCoro::Task<QString> TtsWorkerClient::synthesize(QString outputPath, QString text, double speed,
                                                 WholeFile::Lifetime lifetime, TtsWorkerProtocol::Lexicon lexicon)
{
    if (!_isInitialized || !_requestChannel)
        throw TtsSynthesisException(QStringLiteral("TTS engine not initialized. Call initialize() first."));
    if (ecmaTrim(text).isEmpty())
        throw TtsSynthesisException(QStringLiteral("Cannot synthesize empty text."));

    QElapsedTimer stopwatch;
    stopwatch.start();
    QPointer<TtsWorkerClient> self(this);
    const quint64 id
        = _send(Protocol::SynthesizeMessage { text.toStdString(), speed, nativePath(outputPath),
                                              lifetime == WholeFile::Lifetime::transient, std::move(lexicon) });
    const TtsWorkerAnswer answer = co_await _awaitReply(id, _limits.synthesis);
    const QString measures = QStringLiteral(" [elapsedMs=%1, textLen=%2]").arg(stopwatch.elapsed()).arg(text.size());

    switch (answer.outcome) {
    case Outcome::replied:
        if (const auto *result = answer.reply.as<Protocol::ResultMessage>(); result && !result->outputPath.empty())
            co_return fromNativePath(result->outputPath);
        if (const auto *failed = answer.reply.as<Protocol::FailedMessage>())
            throw TtsSynthesisException(QString::fromStdString(failed->error) + measures);
        throw TtsSynthesisException(QStringLiteral("Unexpected response from isolate") + measures);
    case Outcome::timedOut:
        qCWarning(lcSpeech) << "synthesis timed out" << measures;
        if (self)
            reset();
        throw TtsSynthesisException(
            QStringLiteral("The speech engine took too long over one passage (more than %1 s), so it was ended. ")
                .arg(seconds(_limits.synthesis))
            + GoOn);
    case Outcome::silent:
        qCWarning(lcSpeech) << "the worker fell silent during synthesis" << measures;
        throw TtsSynthesisException(QStringLiteral("The speech engine stopped responding, so it was ended. ") + GoOn);
    case Outcome::stopped:
        qCWarning(lcSpeech) << "the worker stopped during synthesis:" << answer.stopDescription << measures;
        throw TtsSynthesisException(QStringLiteral("The speech engine stopped unexpectedly while reading. ") + GoOn
                                    + QStringLiteral(" (Details: %1.)").arg(answer.stopDescription));
    }
    throw shutDown();
}

void TtsWorkerClient::reset()
{
    _dropWorker();
    // Requests still waiting on that worker will never be answered.
    _failPending(Outcome::stopped, QStringLiteral("the engine was reset by another request"));
}

void TtsWorkerClient::_dropWorker()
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

quint64 TtsWorkerClient::_send(Protocol::Payload payload)
{
    const Message message { _nextRequestId++, std::move(payload) };
    if (_requestChannel && !_requestChannel->send(message))
        qCWarning(lcSpeech) << "could not send" << message.kindName() << "to the synthesis worker";
    return message.id;
}

QCoro::Task<TtsWorkerAnswer> TtsWorkerClient::_awaitReply(quint64 id, std::chrono::milliseconds limit)
{
    if (!_worker)
        co_return TtsWorkerAnswer { Outcome::stopped, {}, QStringLiteral("no worker") };
    Settlement<TtsWorkerAnswer> answer;
    _pending.insert(id, &answer);
    if (!_silenceCheck.isActive()) {
        _lastHeard.start();
        _silenceSeen = false;
        _silenceCheck.start();
    }
    QPointer<TtsWorkerClient> self(this);
    const bool answered = co_await answer.wait(limit);
    if (self && _pending.value(id) == &answer)
        _pending.remove(id);
    if (self && _pending.isEmpty())
        _silenceCheck.stop();
    co_return answered ? answer.value() : TtsWorkerAnswer { Outcome::timedOut, {}, {} };
}

void TtsWorkerClient::_onMessage(const Message &message)
{
    _lastHeard.start();
    _silenceSeen = false;
    if (message.as<Protocol::AliveMessage>())
        return;
    Settlement<TtsWorkerAnswer> *answer = _pending.take(message.id);
    if (!answer)
        return; // the answer to an abandoned request
    answer->settle(TtsWorkerAnswer { Outcome::replied, message, {} });
}

void TtsWorkerClient::_checkSilence()
{
    if (_pending.isEmpty() || !_worker) {
        _silenceCheck.stop();
        return;
    }
    // A worker says it is alive only once it has started; until then its start limit applies.
    if (!_requestChannel) {
        _lastHeard.start();
        return;
    }
    if (_lastHeard.elapsed() < _limits.silence.count()) {
        _silenceSeen = false;
        return;
    }
    // Seen twice, a check apart: when this program itself was held up (a busy machine, a long
    // step on this thread), the worker's messages wait unread in the pipe and are read before the
    // next check.
    if (!_silenceSeen) {
        _silenceSeen = true;
        return;
    }
    qCWarning(lcSpeech) << "the synthesis worker has said nothing for" << _lastHeard.elapsed() << "ms: ending it";
    _dropWorker();
    _failPending(Outcome::silent, QStringLiteral("no word from the worker"));
}

void TtsWorkerClient::_onWorkerStopped(const QString &description)
{
    // The requests of a dead worker fail now rather than at their time limits, and the client starts
    // over as after a time-out.
    _dropWorker();
    _failPending(Outcome::stopped, description);
}

void TtsWorkerClient::_failPending(Outcome outcome, const QString &description)
{
    _silenceCheck.stop();
    const auto pending = std::exchange(_pending, {});
    for (Settlement<TtsWorkerAnswer> *answer : pending)
        answer->settle(TtsWorkerAnswer { outcome, {}, description });
}
