// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_integration.h"

#include "platform/dropped_files.h"
#include "platform/mpris_media_session.h"
#include "platform/queued_file_picker.h"
#include "playback/audio_handler.h"
#include "utils/logging.h"

#include <QTimer>

DesktopIntegration::DesktopIntegration(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
{
    connect(DroppedFiles::instance(), &DroppedFiles::handed, this, &DesktopIntegration::importFiles);
}

// The media session refers to the root's handler: it goes before the root's services do.
DesktopIntegration::~DesktopIntegration() = default;

AppPlatform DesktopIntegration::wrap(AppPlatform platform)
{
    QPointer<DesktopIntegration> self(this);
    auto dialog = std::move(platform.filePicker);
    platform.filePicker = [self, dialog]() -> std::unique_ptr<FilePicker> {
        return std::make_unique<QueuedFilePicker>(
            dialog(), [self]() -> std::optional<QString> { return self ? self->_takeHandedFile() : std::nullopt; });
    };
    return platform;
}

std::optional<QString> DesktopIntegration::_takeHandedFile()
{
    return std::exchange(_handed, std::nullopt);
}

void DesktopIntegration::attach(QuillwaveApp &root, std::function<void()> raiseWindow, std::function<void()> quit)
{
    _root = &root;
    _raiseWindow = std::move(raiseWindow);
    _quit = std::move(quit);
    connect(&root, &QuillwaveApp::statusChanged, this, &DesktopIntegration::_onStatus);
    _onStatus();
}

void DesktopIntegration::_onStatus()
{
    if (!_root || _root->status() != QuillwaveApp::Status::Ready || _library)
        return;
    _library = _root->libraryProvider();
    qCInfo(lcShell) << "ready: the library is shown";
    connect(_library, &LibraryProvider::importChanged, this, &DesktopIntegration::_importNext);
    _connectReader();
    _importNext();
}

void DesktopIntegration::_connectReader()
{
    // The handler follows the reader and runs its actions, as the root wired it; here it only
    // goes on the bus.
    QuillwaveAudioHandler *handler = _root->dependencies().audioHandler;
    if (!handler)
        return;
    if (!_bus.isConnected())
        return;
    _mpris = std::make_unique<MprisMediaSession>(*handler, QString::fromLatin1(AppId), _raiseWindow, _quit);
    if (!_mpris->publish(_bus))
        _mpris.reset();
}

void DesktopIntegration::importFiles(const QStringList &files)
{
    for (const QString &file : files) {
        if (!_pending.contains(file))
            _pending << file;
    }
    _importNext();
}

void DesktopIntegration::_importNext()
{
    // One import at a time, and never beside one the user started from the screen.
    if (_importing || _pending.isEmpty() || !_library || _library->isImporting())
        return;
    _importOne(_pending.takeFirst());
}

QCoro::Task<> DesktopIntegration::_importOne(QString file)
{
    QPointer<DesktopIntegration> self(this);
    QPointer<LibraryProvider> library = _library;
    _importing = true;
    _handed = file;
    qCInfo(lcShell) << "importing a file from outside the dialog:" << file;
    const std::optional<Document> imported = co_await library->importDocument();
    if (!self)
        co_return;
    // The screen shows the error of the latest import only; the log keeps each one.
    if (!imported && library)
        qCWarning(lcShell) << "could not import" << file << "-" << library->errorMessageText();
    _handed.reset();
    _importing = false;
    emit handedFileDone(file);
    // Started from the event loop, so that a chain of failing imports cannot grow the stack.
    QTimer::singleShot(0, this, &DesktopIntegration::_importNext);
}
