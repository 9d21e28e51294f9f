// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_file_picker.h"

#include <QFileInfo>

void FakeFilePicker::answerWithFile(const QString &path)
{
    const QFileInfo info(path);
    answerWith(PickedFile { info.absoluteFilePath(), info.fileName(), info.size() });
}

QCoro::Task<std::optional<QList<PickedFile>>> FakeFilePicker::pickFiles(FileRequest request)
{
    ++_calls;
    _lastExtensions = request.extensions;
    _lastRequest = request;
    // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the member.
    std::optional<QList<PickedFile>> answer = _answer;
    co_return answer;
}
