// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/chunk_synthesis_job.h"
#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/whole_file.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TtsWorkerClient;

// The one queue in front of the synthesis worker: the worker speaks one part at a time, and the
// part that goes next is the most urgent one waiting (SynthesisPriority: listener, then look-ahead,
// then export), in the order asked within each priority. A listener's parts may follow each other
// without a pause (the next one is sent while the one before is made); anything else is sent only
// when the worker is free, so a listener waits for at most one part of other work. A part whose
// job was dropped (or went away) while it waited never reaches the worker. UI thread.
class SynthesisQueue : public QObject
{
    Q_OBJECT

public:
    explicit SynthesisQueue(TtsWorkerClient &worker, QObject *parent = nullptr);
    // Parts still waiting are dropped.
    ~SynthesisQueue() override;

    // Has the worker speak text at speed into outputPath when the job's turn comes; the path
    // written. Throws TtsSynthesisException when the job was dropped before its turn.
    QCoro::Task<QString> synthesize(QPointer<ChunkSynthesisJob> job, QString outputPath, QString text, double speed,
                                    WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept,
                                    TtsWorkerProtocol::Lexicon lexicon = {});

    // Lets the parts of jobs nobody wants any more leave the queue now rather than at their turn.
    void dropUnwanted();
    // When every part the worker has in hand belongs to a job nobody wants, ends the worker so that
    // the next request need not wait for them (they fail); true when it did. The next initialize
    // starts it again.
    bool abandonUnwantedWork();

    qsizetype waitingCount() const { return _waiting.size(); }
    int speakingCount() const { return _speaking; }

private:
    struct Waiter;
    enum class Turn
    {
        dropped,
        granted,
        grantedToListener
    };

    QCoro::Task<Turn> _awaitTurn(QPointer<ChunkSynthesisJob> job);
    bool _mayStart(const ChunkSynthesisJob &job) const;
    Turn _grant(const ChunkSynthesisJob &job);
    void _passTurn(Turn ended);

    TtsWorkerClient &_worker;
    int _speaking = 0; // parts sent to the worker and not answered yet
    int _listenersSpeaking = 0; // of them, listeners' parts
    QList<Waiter *> _waiting; // each owned by the part awaiting its turn
    QList<QPointer<ChunkSynthesisJob>> _inWorker; // the jobs of the parts sent and not answered yet
};
