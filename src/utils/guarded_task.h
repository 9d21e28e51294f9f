// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// The one way an operation's failure is reported, so that none vanishes inside a dropped task:
// the failure's text, after a prefix naming the operation, goes to a logging category and, when
// the caller has a place to show it, to that place. UI thread.
namespace GuardedTask {

using Category = const QLoggingCategory &(*)();
// Receives "prefix + failure text"; called only while the context object still lives.
using FailureSink = std::function<void(const QString &text)>;

struct Report
{
    Category category;
    QString failurePrefix;
    QPointer<QObject> context = {};
    FailureSink sink = {};
};

// Awaits the work, reports its failure and answers whether it succeeded. Never throws.
QCoro::Task<bool> run(QCoro::Task<> work, Report report);

// The same, not waited for: what the operations a screen starts use.
void start(QCoro::Task<> work, Report report);

// For start() and run() with an operation that answers something nobody needs.
template<typename T> QCoro::Task<> ignoringResult(QCoro::Task<T> work)
{
    co_await std::move(work);
}

} // namespace GuardedTask
