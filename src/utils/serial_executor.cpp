// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_executor.h"

SerialExecutor::SerialExecutor()
{
    // One thread that never expires: SQLite handles stay on the thread that opened them, and a
    // single worker runs the queue strictly first in, first out.
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

SerialExecutor::~SerialExecutor()
{
    _pool.waitForDone();
}
