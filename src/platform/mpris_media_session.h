// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class MediaSessionHandler;

// The media session on the desktop's session bus: MPRIS 2 (org.mpris.MediaPlayer2 and its Player
// interface) as a thin adaptor over a media-session handler. Its properties mirror what the handler
// publishes, its methods are the handler's transport requests, and each change goes out as
// PropertiesChanged. UI thread only; the handler outlives the session.
class MprisMediaSession : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ServiceName = "org.mpris.MediaPlayer2.quillwave";
    static constexpr const char *ObjectPath = "/org/mpris/MediaPlayer2";

    // raise brings the window forward, quit ends the program.
    MprisMediaSession(MediaSessionHandler &handler, QString desktopEntry, std::function<void()> raise,
                      std::function<void()> quit, QObject *parent = nullptr);
    ~MprisMediaSession() override;

    // Exports the object and takes the well-known name; when the name is taken (another copy of
    // the program that did not take over this one's files), a name of this process's own, as MPRIS
    // allows. False when the bus refuses both; the program then runs without.
    bool publish(QDBusConnection connection);
    QString serviceName() const { return _serviceName; }

    // The values of the Player interface, as the bus sees them.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    double rate() const;
    MediaSessionHandler &handler() const { return _handler; }
    QString desktopEntry() const { return _desktopEntry; }
    void raise() const;
    void quit() const;

private:
    void _sendChanges();
    void _sendSeeked(qlonglong positionUs);
    QVariantMap _playerProperties() const;

    MediaSessionHandler &_handler;
    QString _desktopEntry;
    std::function<void()> _raise;
    std::function<void()> _quit;
    QObject *_exported = nullptr;
    std::optional<QDBusConnection> _connection;
    QString _serviceName;
    QVariantMap _lastSent;
};
