// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTimer>

// What /proc tells about other processes, for tests that kill or freeze workers at the moment they
// are busy rather than at a fixed time.
namespace ProcessProbe {

// CPU time the process has used, in clock ticks; -1 when it is gone.
qint64 cpuTicks(qint64 pid);

// A running child of this process whose command name (at most 15 characters, as the kernel keeps
// it) is the given one; -1 when there is none.
qint64 childNamed(const QString &commandName);

} // namespace ProcessProbe

// Sends a signal to a process as soon as it is seen using more CPU than when this was made: a
// worker killed or frozen in the middle of its work rather than at a fixed moment. Watches until
// stop() or its end.
class SignalWhenBusy
{
public:
    SignalWhenBusy(qint64 pid, int signal);

    void stop() { _timer.stop(); }
    bool sent() const { return _sent; }

private:
    QTimer _timer;
    bool _sent = false;
};
