// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A user of the program's own: a temporary home with the XDG folders inside it, the offscreen
// platform and a given session bus. The real home is never touched.
class IsolatedUser
{
public:
    explicit IsolatedUser(const QString &busAddress);

    QString home() const { return _home.path(); }
    QProcessEnvironment environment() const { return _environment; }
    // Where the program keeps its database: {home}/.local/share/Quillwave/databases/quillwave.db.
    QString databaseFile() const;
    // The titles of the documents in that database, read with SQLite directly; empty when there is
    // no database yet.
    QStringList documentTitles() const;

private:
    QTemporaryDir _home;
    QProcessEnvironment _environment;
};

// A program run as a child process with its standard output and error merged and kept. Stopped
// (SIGTERM, then SIGKILL) when the object goes.
class ProgramRun
{
public:
    ProgramRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~ProgramRun();

    // Processes events until the output holds the text, or the time-out, or the program's end.
    bool waitForOutput(const QString &text, int timeoutMs = 60000);
    // Waits for the end; the exit code, or -1 when it did not end in time or crashed.
    int waitForExit(int timeoutMs = 30000);
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }
    QString output();

private:
    QProcess _process;
    QString _output;
};
