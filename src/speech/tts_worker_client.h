// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/voice_model.h"
#include "utils/settlement.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/whole_file.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class WorkerProcessChannel;

// How long the worker may take to start, to load a model and to synthesise one part, and how long
// it may stay silent (a worker says it is alive several times a second, whatever it is doing).
struct TtsTimeLimits
{
    std::chrono::milliseconds start { 10'000 };
    std::chrono::milliseconds load { 60'000 };
    std::chrono::milliseconds synthesis { 45'000 };
    std::chrono::milliseconds silence { TtsWorkerProtocol::SilenceLimitMs };
};

// The worker's answer to one request, or why none came. Private to the worker client.
struct TtsWorkerAnswer
{
    enum class Outcome
    {
        replied,
        timedOut, // alive, but no answer within the request's limit
        silent, // not a word, not even "alive", for the silence limit: stopped or frozen
        stopped // the process ended
    };

    Outcome outcome = Outcome::timedOut;
    TtsWorkerProtocol::Message reply;
    QString stopDescription;
};

// The one synthesis worker process (quillwave-tts-worker) and its requests: starts it, loads a
// voice, has it speak one piece of text into a WAV file, and answers each request with the
// worker's reply or the reason none came. The worker can hang, freeze or crash without taking the
// program along: every request has a time limit, a worker that falls silent is found within the
// silence limit, and a worker that failed in any of these ways is killed and started afresh by the
// next initialize. Requests are served by the worker one at a time in the order they were sent;
// SynthesisQueue decides that order. UI thread.
class TtsWorkerClient : public QObject
{
    Q_OBJECT

public:
    TtsWorkerClient(QString workerProgram, TtsTimeLimits limits = {}, QStringList workerArguments = {},
                    QObject *parent = nullptr);
    ~TtsWorkerClient() override;

    // Starts the worker when needed and loads the voice; returns at once when it is loaded already.
    QCoro::Task<> initialize(VoiceModel voiceModel);
    // Speaks text at speed into a WAV file at outputPath; the path written. lexicon defines the
    // made-up words of phoneme entries in text.
    QCoro::Task<QString> synthesize(QString outputPath, QString text, double speed,
                                    WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept,
                                    TtsWorkerProtocol::Lexicon lexicon = {});
    // Ends the worker; requests still waiting for it fail now.
    void reset();

    bool isInitialized() const { return _isInitialized; }
    std::optional<QString> currentModelId() const { return _currentModelId; }
    // The running worker's process id, or 0.
    qint64 processId() const;

private:
    QCoro::Task<> _startWorker();
    quint64 _send(TtsWorkerProtocol::Payload payload);
    QCoro::Task<TtsWorkerAnswer> _awaitReply(quint64 id, std::chrono::milliseconds limit);
    void _onMessage(const TtsWorkerProtocol::Message &message);
    void _onWorkerStopped(const QString &description);
    void _checkSilence();
    void _failPending(TtsWorkerAnswer::Outcome outcome, const QString &description);
    void _dropWorker();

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

    quint64 _nextRequestId = 1;
    QHash<quint64, Settlement<TtsWorkerAnswer> *> _pending; // each owned by the request awaiting it

    // Since the worker's last message; looked at while a request waits.
    QElapsedTimer _lastHeard;
    QTimer _silenceCheck;
    bool _silenceSeen = false;
};
