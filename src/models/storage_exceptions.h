// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app_exception.h"

// The cause is kept as its text form: that is all anyone reads of it, and it keeps the
// exception a plain copyable value.
class DatabaseInitializationException : public AppException
{
public:
    explicit DatabaseInitializationException(QString message, std::optional<QString> cause = std::nullopt);

    const std::optional<QString> &cause() const { return _cause; }
    QString typeName() const override { return QStringLiteral("DatabaseInitializationException"); }
    QString toString() const override;

private:
    std::optional<QString> _cause;
};

class DatabaseWriteException : public AppException
{
public:
    DatabaseWriteException(QString message, QString cause);

    const QString &cause() const { return _cause; }
    QString typeName() const override { return QStringLiteral("DatabaseWriteException"); }
    QString toString() const override;

private:
    QString _cause;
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
    SqliteException(QString message, int code);

    int code() const { return _code; }
    QString typeName() const override { return QStringLiteral("SqliteException"); }

private:
    int _code;
};
