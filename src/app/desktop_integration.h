// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/quillwave_app.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class MprisMediaSession;

// Joins the running program to the desktop: the media controls on the session bus (MPRIS), run by
// the reader's own actions, and the files chosen outside the import dialog (command line, drop,
// another start), imported one after the other as if picked in it. UI thread only.
class DesktopIntegration : public QObject
{
    Q_OBJECT

public:
    // The reverse-domain id of the launcher entry, the icon and the metadata.
    static constexpr const char *AppId = "io.github.quillwave.Quillwave";

    // bus: the session bus, or a disconnected connection to run without one.
    explicit DesktopIntegration(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopIntegration() override;

    // The platform with the import dialog replaced by one that first takes the handed files.
    AppPlatform wrap(AppPlatform platform);

    // Follows the root: once it is ready, the media controls go up and the handed files are
    // imported. raiseWindow brings the window forward; quit ends the program.
    void attach(QuillwaveApp &root, std::function<void()> raiseWindow, std::function<void()> quit);

    // Queued behind any import in progress; imported once the library is ready.
    void importFiles(const QStringList &files);

    MprisMediaSession *mediaSession() const { return _mpris.get(); }
    // Files waiting for their import (the one being imported is no longer among them).
    const QStringList &pendingFiles() const { return _pending; }

signals:
    // One handed file has gone through its import, with or without success.
    void handedFileDone(const QString &file);

private:
    void _onStatus();
    void _connectReader();
    void _importNext();
    QCoro::Task<> _importOne(QString file);
    std::optional<QString> _takeHandedFile();

    QDBusConnection _bus;
    QPointer<QuillwaveApp> _root;
    std::function<void()> _raiseWindow;
    std::function<void()> _quit;
    std::unique_ptr<MprisMediaSession> _mpris;
    QPointer<LibraryProvider> _library;
    QStringList _pending;
    std::optional<QString> _handed;
    bool _importing = false;
};
