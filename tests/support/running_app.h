// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/quillwave_app.h"

#include <QQmlApplicationEngine>
#include <memory>

// The real program from its root: QuillwaveApp with the given platform pieces and its window from
// Main.qml, started. Check isReady() (an ASSERT) before using it.
class RunningApp
{
public:
    RunningApp(const KnownFolders &folders, AppPlatform platform);

    // Waits (generously) for the start-up to end; true when it ended ready with one window.
    bool waitUntilReady();

    QuillwaveApp &root() const { return *_root; }
    QObject *window() const;
    // An object of the window or of its content by object name; null when there is none.
    QObject *find(const QString &name) const;

private:
    std::unique_ptr<QuillwaveApp> _root;
    QQmlApplicationEngine _engine;
};
