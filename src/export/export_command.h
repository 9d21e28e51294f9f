// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class KnownFolders;

// `quillwave --export FILE --output OUT`: the library opened without a window, FILE imported as the
// dialog would import it (unless the library has it already), the audiobook made, progress and
// the outcome printed on standard error. The exit status: 0 written, 1 failed (import, output,
// full disk), 2 refused (an unknown voice). UI thread, with a core application running.
class ExportCommand
{
public:
    struct Options
    {
        QString file;
        QString output;
        QString format; // "m4b" or "opus"
        QString voiceId; // empty: the library's voice
        std::optional<double> speed;
    };

    static QCoro::Task<int> run(const KnownFolders &folders, Options options);
};
