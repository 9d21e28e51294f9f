// SPDX-License-Identifier: GPL-3.0-or-later
#include "running_app.h"

#include "support/coro_helpers.h"
#include "support/screen_harness.h"

#include <QQuickItem>
#include <QQuickWindow>

// Starts the whole application inside the test process: it creates the app object, loads the main
// window with it and begins the start-up only when exactly one root object came out. The waiting
// and searching methods work on that root.
RunningApp::RunningApp(const KnownFolders &folders, AppPlatform platform)
    : _root(std::make_unique<QuillwaveApp>(folders, std::move(platform)))
{
    _engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Initial properties take effect only for a load that follows them.
    _engine.setInitialProperties({ { QStringLiteral("app"), QVariant::fromValue(_root.get()) } });
    _engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quillwave/qml/Main.qml")));
    if (_engine.rootObjects().size() == 1)
        _root->initState();
}

bool RunningApp::waitUntilReady()
{
    return _engine.rootObjects().size() == 1
        && waitUntil([&] { return _root->status() == QuillwaveApp::Status::Ready; }, 60000);
}

QObject *RunningApp::window() const
{
    return _engine.rootObjects().value(0);
}

QObject *RunningApp::find(const QString &name) const
{
    if (QObject *found = ScreenHarness::findIn(window(), name))
        return found;
    // A window is not an item, so the first search sees only its QObject children; items in the
    // visual tree need a second search from the content item.
    auto *quickWindow = qobject_cast<QQuickWindow *>(window());
    return quickWindow ? ScreenHarness::findIn(quickWindow->contentItem(), name) : nullptr;
}
