// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine.h"
#include "worker_protocol/tts_worker_protocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

class WorkerProcessChannel;

// How long the worker may take to start, to load a model and to synthesise one chunk.
struct TtsTimeLimits
{
    std::chrono::milliseconds start { 10'000 };
    std::chrono::milliseconds load { 60'000 };
    std::chrono::milliseconds synthesis { 45'000 };
};

// One answer awaited from the worker, settled by the answer, by its time limit or by the end of the
// worker. Private to the engine service.
class TtsPendingReply : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        waiting,
        replied,
        timedOut,
        stopped
    };

    Outcome outcome = Outcome::waiting;
    TtsWorkerProtocol::Message reply;
    QString stopDescription;

    void settle(Outcome how);

signals:
    void settled();
};

// Turns the text of a chunk into a WAV file with a Piper voice, on the synthesis worker process
// (quillwave-tts-worker), which owns the sherpa-onnx engine and can hang or crash without taking the
// program along: every request has a time limit, and a worker that times out or dies is killed and
// started afresh by the next initialize. Remembers which file belongs to which chunk, voice and
// speed. UI thread.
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
    QCoro::Task<QString> synthesize(QString outputPath, QString text, double speed);

    static QString _cacheKey(qint64 documentId, qint64 chunkIndex, const QString &voiceId, double speed);
    void _resetIsolateState();

    bool isInitialized() const { return _isInitialized; }
    std::optional<QString> currentModelId() const { return _currentModelId; }
    // The running worker's process id, or 0; lets tests end it behind the service's back.
    qint64 workerProcessId() const;

signals:
    // A worker start finished, well or badly; lets an overlapping initialize wait for it instead of
    // starting a second worker. Internal.
    void workerStartFinished();

private:
    QCoro::Task<> _startWorker();
    quint64 _send(TtsWorkerProtocol::Payload payload);
    QCoro::Task<TtsPendingReply::Outcome> _awaitReply(quint64 id, TtsPendingReply &pending,
                                                      std::chrono::milliseconds limit);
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
    bool _isInitialized = false;
    std::optional<QString> _currentModelId;
    QHash<QString, QString> _audioPathCache;

    quint64 _nextRequestId = 1;
    QHash<quint64, QPointer<TtsPendingReply>> _pending;
};
