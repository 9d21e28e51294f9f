// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app_exception.h"

// What kind of trouble the storage is in, as far as the user can act on it: another program
// holds the database, the disk is full, the files cannot be written, or the file is damaged.
// Unknown for everything else (and for failures raised without SQLite underneath).
enum class StorageProblem
{
    Unknown,
    InUse,
    Full,
    ReadOnly,
    Damaged,
};

// SQLite's result code (primary or extended) and the operating system's errno of the failure.
StorageProblem storageProblemOf(int sqliteCode, int systemErrno = 0);
// The problem carried by a storage exception; Unknown for any other failure.
StorageProblem storageProblemOf(const std::exception &error);

// The cause is kept as its text form: that is all anyone reads of it, and it keeps the
// exception a plain copyable value.
class DatabaseInitializationException : public AppException
{
public:
    explicit DatabaseInitializationException(QString message, std::optional<QString> cause = std::nullopt,
                                             StorageProblem problem = StorageProblem::Unknown);

    const std::optional<QString> &cause() const { return _cause; }
    StorageProblem problem() const { return _problem; }
    QString typeName() const override { return QStringLiteral("DatabaseInitializationException"); }
    QString toString() const override;

private:
    std::optional<QString> _cause;
    StorageProblem _problem;
};

class DatabaseWriteException : public AppException
{
public:
    DatabaseWriteException(QString message, QString cause, StorageProblem problem = StorageProblem::Unknown);

    const QString &cause() const { return _cause; }
    StorageProblem problem() const { return _problem; }
    QString typeName() const override { return QStringLiteral("DatabaseWriteException"); }
    QString toString() const override;

private:
    QString _cause;
    StorageProblem _problem;
};

class DocumentNotFoundException : public AppException
{
public:
    explicit DocumentNotFoundException(qint64 documentId);

    qint64 documentId() const { return _documentId; }
    QString typeName() const override { return QStringLiteral("DocumentNotFoundException"); }

private:
    qint64 _documentId;
};

// A failure reported by SQLite itself; the repository wraps it where its contract says so.
class SqliteException : public AppException
{
public:
    SqliteException(QString message, int code, int systemErrno = 0);

    int code() const { return _code; }
    StorageProblem problem() const { return _problem; }
    QString typeName() const override { return QStringLiteral("SqliteException"); }

private:
    int _code;
    StorageProblem _problem;
};

// A file of the program's own (an imported copy, the database's folder) that could not be
// written, with what the system said about it (errno), so that a full disk reads as one.
class FileWriteException : public AppException
{
public:
    FileWriteException(QString message, int systemErrno);

    StorageProblem problem() const { return _problem; }
    QString typeName() const override { return QStringLiteral("FileWriteException"); }

    // A full disk (or quota, or file size limit) for ENOSPC, EDQUOT and EFBIG; any other failure to
    // write is a place that cannot be written (read-only, no permission, a file in the way).
    static StorageProblem problemOf(int systemErrno);

private:
    StorageProblem _problem;
};

// What a screen shows for a failure: for the storage failures, what happened and what to do in
// plain words (the technical text belongs in the log); any other failure reads as its text form.
QString userTextOf(const std::exception &error);
QString userTextOf(const std::exception_ptr &error);
