// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage_exceptions.h"

DatabaseInitializationException::DatabaseInitializationException(QString message, std::optional<QString> cause)
    : AppException(std::move(message))
    , _cause(std::move(cause))
{
}

QString DatabaseInitializationException::toString() const
{
    QString text = AppException::toString();
    if (_cause)
        text += QStringLiteral(" (caused by: ") + *_cause + QLatin1Char(')');
    return text;
}

DatabaseWriteException::DatabaseWriteException(QString message, QString cause)
    : AppException(std::move(message))
    , _cause(std::move(cause))
{
}

QString DatabaseWriteException::toString() const
{
    return AppException::toString() + QStringLiteral(" (caused by: ") + _cause + QLatin1Char(')');
}

DocumentNotFoundException::DocumentNotFoundException(qint64 documentId)
    : AppException(QStringLiteral("No document found with id ") + QString::number(documentId))
    , _documentId(documentId)
{
}

SqliteException::SqliteException(QString message, int code)
    : AppException(std::move(message))
    , _code(code)
{
}
