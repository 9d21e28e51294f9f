// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_run.h"

#include "support/coro_helpers.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

// Runs a program as a child process on behalf of a test and gives it a throwaway home, so that its
// data, configuration, cache and bus connection are kept apart from those of the person running
// the test. ProgramRun takes an environment such as the one built here and starts the program
// inside its HOME. Whatever the child prints gathers in one growing string each time output()
// drains the pipe, and both waits end with such a drain.
IsolatedUser::IsolatedUser(const QString &busAddress)
{
    const QDir home(_home.path());
    for (const char *folder : { ".local/share", ".config", ".cache", "runtime" })
        home.mkpath(QString::fromLatin1(folder));
    // The XDG rules ask for a runtime folder that its owner alone can access, hence mode 0700.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Starting from a copy keeps PATH, library paths and the like; the inserts below then replace
    // the entries that lead to the user's own folders.
    _environment = QProcessEnvironment::systemEnvironment();
    _environment.insert(QStringLiteral("HOME"), home.path());
    _environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    _environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    _environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    _environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    _environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    _environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillwave.*.info=true"));
    _environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // A value inherited from the system environment would still name a folder outside the
    // temporary home.
    _environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
}

QString IsolatedUser::databaseFile() const
{
    return QDir(_home.path()).filePath(QStringLiteral(".local/share/Quillwave/databases/quillwave.db"));
}

QStringList IsolatedUser::documentTitles() const
{
    QStringList titles;
    if (!QFile::exists(databaseFile()))
        return titles;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databaseFile().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program may be writing while this reads, so a locked database is retried for up to
        // two seconds before the step gives up.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT title FROM documents ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                titles << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        // Finalizing a null statement does nothing, so this also covers a failed prepare, for
        // example when the table does not exist yet.
        sqlite3_finalize(statement);
    }
    // SQLite usually hands out a handle even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return titles;
}

ProgramRun::ProgramRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.setWorkingDirectory(environment.value(QStringLiteral("HOME"), QDir::tempPath()));
    _process.start(program, arguments);
    _process.waitForStarted(10000);
}

ProgramRun::~ProgramRun()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(10000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QString ProgramRun::output()
{
    // readAll() returns only the bytes that came since the last call, so they are appended to what
    // was kept before.
    _output += QString::fromUtf8(_process.readAll());
    return _output;
}

bool ProgramRun::waitForOutput(const QString &text, int timeoutMs)
{
    waitUntil([&] { return output().contains(text) || !isRunning(); }, timeoutMs);
    // Read once more, because the last output can arrive between the read in the condition and the
    // program's end.
    return output().contains(text);
}

int ProgramRun::waitForExit(int timeoutMs)
{
    if (!waitUntil([&] { return !isRunning(); }, timeoutMs))
        return -1;
    output();
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}
