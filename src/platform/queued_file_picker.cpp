// SPDX-License-Identifier: GPL-3.0-or-later
#include "queued_file_picker.h"

QueuedFilePicker::QueuedFilePicker(std::unique_ptr<FilePicker> dialog,
                                   std::function<std::optional<QString>()> handedFile)
    : _dialog(std::move(dialog))
    , _handedFile(std::move(handedFile))
{
}

QCoro::Task<std::optional<QList<PickedFile>>> QueuedFilePicker::pickFiles(FileRequest request)
{
    const bool document = request.kind == FileRequest::Kind::document;
    if (const std::optional<QString> path = document && _handedFile ? _handedFile() : std::nullopt) {
        // The extension is not checked here: the import's validation refuses another format with
        // the message the user knows from the dialog.
        co_return QList<PickedFile> { PickedFile::at(*path) };
    }
    co_return co_await _dialog->pickFiles(std::move(request));
}
