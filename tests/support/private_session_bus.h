// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A session bus of the test's own: a real dbus-daemon started for the test and stopped with the
// object, so that nothing reaches the desktop the tests run on. Check isRunning() (an ASSERT).
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !_address.isEmpty(); }
    // For DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return _address; }
    // A new connection of this process to the bus. Qt keeps connections by name for the whole
    // process, so the name is made unique to this bus; all are closed with the bus.
    QDBusConnection connect(const QString &connectionName) const;
    // True while some client owns the name.
    bool hasOwner(const QString &serviceName) const;

private:
    QProcess _daemon;
    QString _address;
    QString _namePrefix;
    mutable QStringList _connectionNames;
};
