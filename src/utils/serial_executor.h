// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <functional>
#include <memory>

// Runs jobs one at a time, in the order they were submitted, on one long-lived background thread.
// A job's result or exception comes back through the returned future, which a coroutine can
// co_await on the thread that submitted it. Jobs must not touch objects of the submitting thread.
class SerialExecutor
{
public:
    SerialExecutor();
    ~SerialExecutor(); // waits for the jobs already submitted

    template<typename Fn> auto submit(Fn job) -> QFuture<std::invoke_result_t<Fn>>
    {
        using R = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        _pool.start([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    QThreadPool _pool;
};
