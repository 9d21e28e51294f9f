// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "utils/settlement.h"

#include <QCoro/QCoroTask>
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

template<typename T> struct TimedOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
    Settlement<> done;
};

template<typename T> QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<TimedOutcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done.settle();
}

} // namespace detail

// Waits for the task at most `limit`, then fails with TimeoutException(message). The task is not
// cancelled (nothing here can be): it runs on and its late result is dropped. UI thread only.
template<typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, QString message)
{
    auto outcome = std::make_shared<detail::TimedOutcome<T>>();
    // Starts at once and keeps running when this coroutine has given up on it.
    detail::runInto<T>(std::move(task), outcome);
    if (!co_await outcome->done.wait(limit))
        throw TimeoutException(message);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}
