// SPDX-License-Identifier: GPL-3.0-or-later
#include "process_probe.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

struct Stat
{
    QByteArray command;
    QByteArrayList fields; // from the state on
};

std::optional<Stat> readStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name is in parentheses and may itself hold spaces and parentheses.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    return Stat { line.mid(open + 1, close - open - 1), line.mid(close + 2).split(' ') };
}

} // namespace

qint64 ProcessProbe::cpuTicks(qint64 pid)
{
    const std::optional<Stat> stat = readStat(pid);
    if (!stat || stat->fields.size() <= 12)
        return -1;
    return stat->fields[11].toLongLong() + stat->fields[12].toLongLong();
}

qint64 ProcessProbe::childNamed(const QString &commandName)
{
    const QByteArray wanted = commandName.left(15).toUtf8();
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const std::optional<Stat> stat = readStat(pid);
        // fields[0] is the state (Z for a child that has died but not been reaped), fields[1] the parent.
        if (stat && stat->command == wanted && stat->fields.size() > 1 && stat->fields[1] == parent
            && stat->fields[0] != "Z")
            return pid;
    }
    return -1;
}

SignalWhenBusy::SignalWhenBusy(qint64 pid, int signal)
{
    const qint64 idle = ProcessProbe::cpuTicks(pid);
    QObject::connect(&_timer, &QTimer::timeout, [this, pid, signal, idle] {
        // A tick or two of noise is not work yet.
        if (_sent || ProcessProbe::cpuTicks(pid) <= idle + 1)
            return;
        ::kill(static_cast<pid_t>(pid), signal);
        _sent = true;
        _timer.stop();
    });
    _timer.start(2);
}
