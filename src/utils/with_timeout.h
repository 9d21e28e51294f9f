// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// An operation that did not finish within its time limit: "TimeoutException: message".
class TimeoutException : public AppException
{
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("TimeoutException"); }
};

namespace detail {

class TaskFinishedNotifier : public QObject
{
    Q_OBJECT
signals:
    void finished();
};

template<typename T> struct TimedOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    TaskFinishedNotifier notifier;
};

template<typename T> QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<TimedOutcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    emit outcome->notifier.finished();
}

} // namespace detail

// Waits for the task at most `limit`, then fails with TimeoutException(message). The task is not
// cancelled (nothing here can be): it runs on and its late result is dropped. UI thread only.
template<typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, QString message)
{
    auto outcome = std::make_shared<detail::TimedOutcome<T>>();
    // Starts at once and keeps running when this coroutine has given up on it.
    detail::runInto<T>(std::move(task), outcome);
    if (!outcome->done) {
        co_await qCoro(&outcome->notifier, &detail::TaskFinishedNotifier::finished, limit);
        if (!outcome->done)
            throw TimeoutException(message);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}
