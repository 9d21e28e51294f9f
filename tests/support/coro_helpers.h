// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/app_exception.h"
#include "support/blocking_wait.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

// Runs a task to completion on a nested event loop and returns its result (or throws its failure).
template<typename T> T await(QCoro::Task<T> &&task)
{
    return blocking::wait(std::move(task));
}
inline void await(QCoro::Task<> &&task)
{
    blocking::wait(std::move(task));
}

// Runs the task and returns the text form of the failure it ends with; fails the test when it succeeds.
template<typename T> QString awaitFailure(QCoro::Task<T> &&task)
{
    try {
        blocking::wait(std::move(task));
    } catch (const std::exception &e) {
        return textOf(e);
    }
    ADD_FAILURE() << "expected the task to fail";
    return {};
}

// Processes events until the condition holds or the time-out (generous: never a speed assertion).
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
