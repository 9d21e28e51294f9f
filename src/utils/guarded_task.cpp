// SPDX-License-Identifier: GPL-3.0-or-later
#include "guarded_task.h"

#include "models/app_exception.h"
#include "models/storage_exceptions.h"

namespace GuardedTask {

// Awaits a task and turns any exception into a log line, an optional message and false; start()
// launches the same without waiting.
QCoro::Task<bool> run(QCoro::Task<> work, Report report)
{
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    qCWarning(report.category).noquote() << report.failurePrefix + textOf(failure);
    // Checked after the await, which the context may not survive; without a context the sink stays
    // silent.
    if (report.sink && !report.context.isNull())
        report.sink(report.failurePrefix + userTextOf(failure));
    co_return false;
}

void start(QCoro::Task<> work, Report report)
{
    run(std::move(work), std::move(report));
}

} // namespace GuardedTask
