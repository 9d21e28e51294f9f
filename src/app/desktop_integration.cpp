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
    QuillwaveAudioHandler *handler = _root->dependencies().audioHandler;
    ReaderProvider *reader = _root->readerProvider();
    if (!handler || !reader)
        return;
    QPointer<ReaderProvider> target(reader);
    // The same actions as the reader screen's buttons, so the screen and the desktop never disagree.
    handler->setReaderActions(QuillwaveAudioHandler::ReaderActions {
        .play =
            [target] {
                if (target)
                    target->requestPlay();
            },
        .pause =
            [target] {
                if (target)
                    target->requestPause();
            },
        .resume =
            [target] {
                if (target)
                    target->requestResume();
            },
        .stop =
            [target] {
                if (target)
                    target->requestStop();
            },
        .next =
            [target] {
                if (target)
                    target->requestNext();
            },
        .previous =
            [target] {
                if (target)
                    target->requestPrevious();
            },
        .setSpeed =
            [target](double speed) {
                if (target)
                    target->requestSpeed(speed);
            },
    });
    // The voice by its name, from the reader's list, which follows voices added or removed since.
    auto follow = [handler, target] {
        if (!target)
            return;
        const QString voiceName = target->currentVoiceName();
        const std::optional<Document> &document = target->currentDocument();
        handler->followReader(QuillwaveAudioHandler::ReaderState {
            .documentId = document ? document->id : std::nullopt,
            .totalChunks = document ? document->totalChunks : 0,
            .shownChunkIndex
            = target->currentChunk() ? target->currentChunk()->chunkIndex : target->playbackState().currentChunkIndex,
            .status = target->playbackState().status,
            .speed = target->currentSpeed(),
            .voiceName = voiceName,
        });
    };
    // The document and its speed and voice, and the playback status; not the position ticks, which
    // MPRIS reads on demand.
    connect(reader, &ReaderProvider::documentChanged, handler, follow);
    connect(reader, &ReaderProvider::playbackChanged, handler, follow);
    follow();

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
