// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_picker.h"

#include <functional>
#include <memory>

// The file-open dialog, except when a file was chosen outside it (on the command line, dropped on
// the window, handed over by a later start): then the next import takes that file as if it had
// been picked, and goes through the same validation, stages and errors. A file handed over is a
// document: a dialog for anything else is always shown. UI thread only.
class QueuedFilePicker : public FilePicker
{
public:
    // handedFile yields the file chosen outside the dialog, once, or nothing.
    QueuedFilePicker(std::unique_ptr<FilePicker> dialog, std::function<std::optional<QString>()> handedFile);

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) override;

private:
    std::unique_ptr<FilePicker> _dialog;
    std::function<std::optional<QString>()> _handedFile;
};
