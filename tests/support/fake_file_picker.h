// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/file_picker.h"

// Answers the file-open dialog with a prepared file, or with nothing (the dialog closed).
class FakeFilePicker : public FilePicker
{
public:
    void answerWith(PickedFile file) { _answer = QList<PickedFile> { std::move(file) }; }
    // The picked file as a real file on disk: its name and size are taken from it.
    void answerWithFile(const QString &path);
    void answerNothing() { _answer.reset(); }

    int calls() const { return _calls; }
    const QStringList &lastExtensions() const { return _lastExtensions; }
    const std::optional<FileRequest> &lastRequest() const { return _lastRequest; }

    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest request) override;

private:
    std::optional<QList<PickedFile>> _answer;
    int _calls = 0;
    QStringList _lastExtensions;
    std::optional<FileRequest> _lastRequest;
};
