// SPDX-License-Identifier: GPL-3.0-or-later
#include "coro_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Tests the condition before the deadline, so one that already holds succeeds even with a zero
// time-out; between tests, pending events run.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
