// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the program was asked to do on its command line: start (importing the given files), or
// answer --help / --version, or refuse what it does not understand. Pure: parsing prints nothing.
struct CommandLine
{
    enum class Action
    {
        run,
        help,
        version,
        error,
        // --export FILE --output OUT: make an audiobook without a window
        exportBook
    };

    Action action = Action::run;
    // Absolute paths of the local files to import, in the order given.
    QStringList files;
    // Arguments left out, one line each ("'x': no such file"); the program still starts.
    QStringList warnings;
    // The error text for Action::error.
    QString error;

    // For Action::exportBook: the document, the file to write, its format ("m4b" or "opus"), and
    // the voice and speed when given.
    QString exportFile;
    QString exportOutput;
    QString exportFormat;
    QString exportVoice;
    std::optional<double> exportSpeed;

    // arguments as QCoreApplication leaves them (the program's name first, Qt's own options
    // removed); relative paths are taken from workingFolder.
    static CommandLine parse(const QStringList &arguments, const QString &workingFolder);

    // --help or --version among arguments that Qt has not seen yet, so that they are answered
    // before a window system is needed (over ssh, in a terminal without a display).
    static std::optional<Action> earlyAnswer(const QStringList &rawArguments);

    static QString helpText();
    static QString versionText();
};
