// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

// One program per user: the running copy owns io.github.quillwave.Quillwave on the session bus and
// serves org.freedesktop.Application there; a later start hands its files to it and ends.
// UI thread only.
class ApplicationService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ServiceName = "io.github.quillwave.Quillwave";
    static constexpr const char *ObjectPath = "/io/github/quillwave/Quillwave";

    enum class Claim
    {
        owned, // this process is the one instance
        heldByAnother, // another copy runs: hand over to it
        noBus // no session bus: run on its own, as without a desktop
    };

    explicit ApplicationService(QObject *parent = nullptr);
    ~ApplicationService() override;

    // Takes the name, or says who has it. Atomic on the bus: of two copies started at once, one
    // gets the name and the other hands over.
    Claim claim(QDBusConnection connection);

    // Asks the running copy to import these local files (absolute paths) and to come forward.
    // False when it does not answer; the caller then runs on its own.
    static bool handOver(QDBusConnection connection, const QStringList &files);

signals:
    // A later start's request: come forward, and import these files (none for a plain start).
    void activated();
    void openRequested(const QStringList &files);

private:
    QObject *_exported = nullptr;
    std::optional<QDBusConnection> _connection;
    bool _ownsName = false;
};
