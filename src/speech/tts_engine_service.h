// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine.h"
#include "utils/settlement.h"
#include "worker_protocol/tts_worker_protocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class WorkerProcessChannel;

// How long the worker may take to start, to load a model and to synthesise one chunk.
struct TtsTimeLimits
{
    std::chrono::milliseconds start { 10'000 };
    std::chrono::milliseconds load { 60'000 };
    std::chrono::milliseconds synthesis { 45'000 };
};

// The worker's answer to one request, or why none came. Private to the engine service.
struct TtsWorkerAnswer
{
    enum class Outcome
    {
        replied,
        timedOut,
        stopped
    };

    Outcome outcome = Outcome::timedOut;
    TtsWorkerProtocol::Message reply;
    QString stopDescription;
};

// One chunk being synthesised, shared by everyone who asked for it (the look-ahead and then the
// listener, say). Private to the engine service.
class TtsChunkJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    SynthesisPriority priority = SynthesisPriority::lookAhead;
    bool cancelled = false; // stops before the next part
    bool partsHandedOut = false; // someone plays the parts and removes them afterwards
    QStringList parts;
    bool done = false;
    std::optional<ChunkSynthesisResult> result;
    std::exception_ptr error;

signals:
    void partReady(const QString &path);
    void finished();
};

// Turns the text of a chunk into a WAV file with a Piper voice, on the synthesis worker process
// (quillwave-tts-worker), which owns the sherpa-onnx engine and can hang or crash without taking the
// program along: every request has a time limit, and a worker that times out or dies is killed and
// started afresh by the next initialize. Remembers which file belongs to which chunk, voice and
// speed. A chunk of more than one sentence is synthesised part by part (SpeechTextSplitter), one
// worker request per part, so its first part can be played while the rest is made; the parts are
// then joined into the chunk's one cached WAV file. The worker is given to waiting parts in order
// of priority: a listener's request waits for at most the one look-ahead part being made. UI thread.
class SherpaOnnxTtsEngineService : public QObject, public TtsEngine
{
    Q_OBJECT

public:
    // The worker installed beside the running program, with the usual time limits.
    SherpaOnnxTtsEngineService(CacheManager &cacheManager, const KnownFolders &knownFolders);
    SherpaOnnxTtsEngineService(CacheManager &cacheManager, QString workerProgram, TtsTimeLimits limits = {},
                               QStringList workerArguments = {});
    ~SherpaOnnxTtsEngineService() override;

    // The worker executable installed beside the running program.
    static QString workerBeside(const KnownFolders &knownFolders);

    QCoro::Task<> initialize(VoiceModel voiceModel) override;
    QCoro::Task<ChunkSynthesisResult> synthesizeChunk(qint64 chunkIndex, qint64 documentId, QString text,
                                                      QString voiceId, double speed) override;
    QCoro::Task<ChunkSynthesisResult> synthesizeChunkInParts(qint64 chunkIndex, qint64 documentId, QString text,
                                                             QString voiceId, double speed, SynthesisPriority priority,
                                                             QPointer<ChunkAudioParts> parts) override;
    QCoro::Task<std::optional<QString>> readyAudio(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                   double speed) override;
    void dropLookAhead() override;
    bool preparesAhead() const override { return true; }
    QCoro::Task<QString> synthesize(QString outputPath, QString text, double speed);

    static QString _cacheKey(qint64 documentId, qint64 chunkIndex, const QString &voiceId, double speed);
    void _resetIsolateState();

    bool isInitialized() const { return _isInitialized; }
    std::optional<QString> currentModelId() const { return _currentModelId; }
    // The running worker's process id, or 0; lets tests end it behind the service's back.
    qint64 workerProcessId() const;

private:
    struct WorkerWaiter;

    QCoro::Task<> _runJob(QPointer<TtsChunkJob> job, QString key, qint64 chunkIndex, qint64 documentId, QString text,
                          QString voiceId, double speed);
    // Makes a chunk's audio at targetPath, part by part when its text has several sentences; the
    // parts it wrote are added to `written`.
    QCoro::Task<QString> _makeChunkAudio(QPointer<TtsChunkJob> job, QString targetPath, QString text, double speed,
                                         QStringList &written);
    QCoro::Task<QString> _synthesizeInTurn(TtsChunkJob *job, QString outputPath, QString text, double speed);
    QCoro::Task<> _acquireWorker(TtsChunkJob *job);
    void _releaseWorker();
    QCoro::Task<> _startWorker();
    quint64 _send(TtsWorkerProtocol::Payload payload);
    QCoro::Task<TtsWorkerAnswer> _awaitReply(quint64 id, std::chrono::milliseconds limit);
    void _onMessage(const TtsWorkerProtocol::Message &message);
    void _onWorkerStopped(const QString &description);
    void _failPending(const QString &description);
    void _dropWorker();

    CacheManager &_cacheManager;
    QString _workerProgram;
    QStringList _workerArguments;
    TtsTimeLimits _limits;

    WorkerProcessChannel *_worker = nullptr;
    // Set once the worker reported that it reads requests.
    WorkerProcessChannel *_requestChannel = nullptr;
    // The latest worker start, settled once its outcome has been acted on: an overlapping initialize
    // waits for it instead of starting a second worker.
    std::shared_ptr<Settlement<>> _workerStart;
    bool _isInitialized = false;
    std::optional<QString> _currentModelId;
    QHash<QString, QString> _audioPathCache;

    QHash<QString, QPointer<TtsChunkJob>> _jobs; // by cache key
    bool _workerBusy = false; // a part is being synthesised
    QList<WorkerWaiter *> _workerQueue;
    quint64 _nextPartNumber = 1;

    quint64 _nextRequestId = 1;
    QHash<quint64, Settlement<TtsWorkerAnswer> *> _pending; // each owned by the request awaiting it
};
