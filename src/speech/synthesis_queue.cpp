// SPDX-License-Identifier: GPL-3.0-or-later
#include "synthesis_queue.h"

#include "speech/tts_worker_client.h"
#include "utils/settlement.h"

#include <algorithm>

namespace {

bool unwanted(const QPointer<ChunkSynthesisJob> &job)
{
    return !job || job->cancelled;
}

TtsSynthesisException dropped()
{
    return TtsSynthesisException(QStringLiteral("Look-ahead synthesis was dropped."));
}

} // namespace

// A part waiting for the worker, and how its turn came.
struct SynthesisQueue::Waiter
{
    QPointer<ChunkSynthesisJob> job;
    Settlement<Turn> turn;
};

SynthesisQueue::SynthesisQueue(TtsWorkerClient &worker, QObject *parent)
    : QObject(parent)
    , _worker(worker)
{
}

SynthesisQueue::~SynthesisQueue()
{
    // Each waiting part resumes from the event loop and finds its job dropped.
    for (Waiter *waiter : std::exchange(_waiting, {}))
        waiter->turn.settle(Turn::dropped);
}

QCoro::Task<QString> SynthesisQueue::synthesize(QPointer<ChunkSynthesisJob> job, QString outputPath, QString text,
                                                double speed, WholeFile::Lifetime lifetime,
                                                TtsWorkerProtocol::Lexicon lexicon)
{
    QPointer<SynthesisQueue> self(this);
    Turn turn = co_await _awaitTurn(job);
    // A listener can take up a job dropped a moment before (stepping onto the chunk the look-ahead
    // was making): its part waits for its turn again instead of failing the chunk it now reads.
    while (self && turn == Turn::dropped && !unwanted(job))
        turn = co_await _awaitTurn(job);
    // A turn granted just before the queue went (with its service) resumes only afterwards.
    if (turn == Turn::dropped || !self)
        throw dropped();
    // The turn is this part's now: it is passed on however the part ends.
    std::exception_ptr failure;
    QString path;
    if (unwanted(job)) {
        failure = std::make_exception_ptr(dropped());
    } else {
        _inWorker.append(job);
        try {
            // Chunks of several languages share the worker: each part in its chunk's voice. Loading
            // the voice already loaded costs nothing.
            if (job->voice)
                co_await _worker.initialize(*job->voice);
            if (unwanted(job))
                throw dropped();
            path = co_await _worker.synthesize(outputPath, text, speed, lifetime, lexicon);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self) {
        if (const qsizetype at = _inWorker.indexOf(job); at >= 0)
            _inWorker.removeAt(at);
        _passTurn(turn);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return path;
}

void SynthesisQueue::dropUnwanted()
{
    const auto gone = std::stable_partition(_waiting.begin(), _waiting.end(),
                                            [](const Waiter *waiter) { return !unwanted(waiter->job); });
    for (auto it = gone; it != _waiting.end(); ++it)
        (*it)->turn.settle(Turn::dropped);
    _waiting.erase(gone, _waiting.end());
}

bool SynthesisQueue::abandonUnwantedWork()
{
    if (_inWorker.isEmpty() || !std::all_of(_inWorker.cbegin(), _inWorker.cend(), unwanted))
        return false;
    for (const auto &job : std::as_const(_inWorker)) {
        if (job)
            job->abandoned = true;
    }
    _worker.reset();
    return true;
}

bool SynthesisQueue::_mayStart(const ChunkSynthesisJob &job) const
{
    if (_speaking == 0)
        return true;
    // A listener's next part may be sent while the part before it is being made: the worker then
    // goes on to it at once instead of waiting for this program to take the answer and send the
    // next request (two processes woken per part, each late on a busy machine). Look-ahead never
    // does, so that a listener waits for at most one part of it.
    return _speaking == 1 && _listenersSpeaking == 1 && job.priority == SynthesisPriority::listener;
}

SynthesisQueue::Turn SynthesisQueue::_grant(const ChunkSynthesisJob &job)
{
    ++_speaking;
    if (job.priority != SynthesisPriority::listener)
        return Turn::granted;
    ++_listenersSpeaking;
    return Turn::grantedToListener;
}

QCoro::Task<SynthesisQueue::Turn> SynthesisQueue::_awaitTurn(QPointer<ChunkSynthesisJob> job)
{
    if (unwanted(job))
        co_return Turn::dropped;
    // Straight to the worker when it may take the part and nobody as urgent waits before it.
    const bool aheadOfEveryone = std::all_of(_waiting.begin(), _waiting.end(), [&job](const Waiter *waiter) {
        return unwanted(waiter->job) || int(job->priority) < int(waiter->job->priority);
    });
    if (aheadOfEveryone && _mayStart(*job))
        co_return _grant(*job);
    Waiter waiter { job, {} };
    _waiting.append(&waiter);
    co_await waiter.turn.wait();
    co_return waiter.turn.value();
}

void SynthesisQueue::_passTurn(Turn ended)
{
    --_speaking;
    if (ended == Turn::grantedToListener)
        --_listenersSpeaking;
    dropUnwanted();
    // The most urgent kind first, each kind in the order it came. A job's priority can rise while it
    // waits (a listener joins the look-ahead).
    while (!_waiting.isEmpty()) {
        const auto next = std::min_element(_waiting.begin(), _waiting.end(), [](const Waiter *a, const Waiter *b) {
            return int(a->job->priority) < int(b->job->priority);
        });
        if (!_mayStart(*(*next)->job))
            return;
        Waiter *chosen = *next;
        _waiting.erase(next);
        chosen->turn.settle(_grant(*chosen->job));
    }
}
