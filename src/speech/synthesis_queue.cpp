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

// A part waiting for the worker: granted (true) or dropped (false).
struct SynthesisQueue::Waiter
{
    QPointer<ChunkSynthesisJob> job;
    Settlement<bool> turn;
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
        waiter->turn.settle(false);
}

QCoro::Task<QString> SynthesisQueue::synthesize(QPointer<ChunkSynthesisJob> job, QString outputPath, QString text,
                                                double speed, WholeFile::Lifetime lifetime)
{
    QPointer<SynthesisQueue> self(this);
    if (!co_await _awaitTurn(job))
        throw dropped();
    // The turn is this part's now: it is passed on however the part ends.
    std::exception_ptr failure;
    QString path;
    if (unwanted(job)) {
        failure = std::make_exception_ptr(dropped());
    } else {
        try {
            path = co_await _worker.synthesize(outputPath, text, speed, lifetime);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self)
        _passTurn();
    if (failure)
        std::rethrow_exception(failure);
    co_return path;
}

void SynthesisQueue::dropUnwanted()
{
    const auto gone = std::stable_partition(_waiting.begin(), _waiting.end(),
                                            [](const Waiter *waiter) { return !unwanted(waiter->job); });
    for (auto it = gone; it != _waiting.end(); ++it)
        (*it)->turn.settle(false);
    _waiting.erase(gone, _waiting.end());
}

QCoro::Task<bool> SynthesisQueue::_awaitTurn(QPointer<ChunkSynthesisJob> job)
{
    if (!_busy) {
        _busy = true;
        co_return true;
    }
    Waiter waiter { job, {} };
    _waiting.append(&waiter);
    co_await waiter.turn.wait();
    co_return waiter.turn.value();
}

void SynthesisQueue::_passTurn()
{
    dropUnwanted();
    if (_waiting.isEmpty()) {
        _busy = false;
        return;
    }
    // The most urgent kind first, each kind in the order it came; the worker stays busy for the
    // one chosen. A job's priority can rise while it waits (a listener joins the look-ahead).
    const auto next = std::min_element(_waiting.begin(), _waiting.end(), [](const Waiter *a, const Waiter *b) {
        return int(a->job->priority) < int(b->job->priority);
    });
    Waiter *chosen = *next;
    _waiting.erase(next);
    chosen->turn.settle(true);
}
