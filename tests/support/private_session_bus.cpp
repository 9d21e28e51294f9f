// SPDX-License-Identifier: GPL-3.0-or-later
#include "private_session_bus.h"

#include <QDBusConnectionInterface>

// Starts a dbus-daemon child, reads the address it prints and opens named connections to it. The
// names are remembered so that the destructor can disconnect them before it ends the daemon. An
// address left empty, because the daemon did not start or printed nothing, marks the bus as not
// running.
PrivateSessionBus::PrivateSessionBus()
{
    static int buses = 0;
    _namePrefix = QStringLiteral("private-bus-%1-").arg(++buses);
    _daemon.start(QStringLiteral("dbus-daemon"),
                  { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!_daemon.waitForStarted(10000))
        return;
    // Waits for a whole line, since output may arrive in pieces; ten seconds without new output
    // ends the loop.
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(10000)) { }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : std::as_const(_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    // Termination is asked for first and forced after five seconds; the last wait lets a killed
    // process finish before QProcess is destroyed.
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        if (!_daemon.waitForFinished(5000))
            _daemon.kill();
        _daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &connectionName) const
{
    const QString name = _namePrefix + connectionName;
    if (!_connectionNames.contains(name))
        _connectionNames << name;
    return QDBusConnection::connectToBus(_address, name);
}

bool PrivateSessionBus::hasOwner(const QString &serviceName) const
{
    QDBusConnection probe = connect(QStringLiteral("quillwave-test-probe"));
    const bool owned = probe.interface() && probe.interface()->isServiceRegistered(serviceName).value();
    return owned;
}
