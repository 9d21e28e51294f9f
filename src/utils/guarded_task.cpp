// SPDX-License-Identifier: GPL-3.0-or-later
#include "guarded_task.h"

#include "models/app_exception.h"

namespace GuardedTask {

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
    const QString text = report.failurePrefix + textOf(failure);
    qCWarning(report.category).noquote() << text;
    if (report.sink && !report.context.isNull())
        report.sink(text);
    co_return false;
}

void start(QCoro::Task<> work, Report report)
{
    run(std::move(work), std::move(report));
}

} // namespace GuardedTask
