// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage_exceptions.h"

#include <cerrno>
#include <sqlite3.h>

// Sorts storage failures into a few kinds and turns each kind into text for the user.
// SqliteException has its code and errno sorted here once, at construction, FileWriteException
// sorts its errno with problemOf, and the two database exceptions carry the kind their thrower
// passes in. userTextOf asks the exception overload for the carried kind and, when that is
// Unknown, chooses the text by the exception's type instead. The exception_ptr overload rethrows
// to reach the object and then joins the same path.
StorageProblem storageProblemOf(int sqliteCode, int systemErrno)
{
    // Tested before the code, so a full disk wins whatever SQLite reported: SQLITE_IOERR with
    // EDQUOT gives Full, not Unknown. The default errno of 0 matches nothing here and leaves the
    // decision to the code.
    if (systemErrno == ENOSPC || systemErrno == EFBIG || systemErrno == EDQUOT)
        return StorageProblem::Full;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778 (0x30A), and
    // 0x0A is SQLITE_IOERR. All extended forms thus land in their primary case.
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StorageProblem::InUse;
    case SQLITE_FULL:
        return StorageProblem::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StorageProblem::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StorageProblem::Damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // These two codes do not tell the reason, so errno decides. This comes before the check
        // for a refused write, so SQLITE_IOERR_WRITE with EROFS is ReadOnly rather than Full.
        if (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS)
            return StorageProblem::ReadOnly;
        // A write the system refused. SQLite reports ENOSPC as SQLITE_FULL itself; a quota or a
        // file-size limit (EDQUOT, EFBIG) come as this, and by the time the error is read the
        // system's errno may already belong to the rollback that followed.
        if (sqliteCode == SQLITE_IOERR_WRITE)
            return StorageProblem::Full;
        return StorageProblem::Unknown;
    default:
        return StorageProblem::Unknown;
    }
}

StorageProblem storageProblemOf(const std::exception &error)
{
    // Each class declares its own problem(), so each needs its own cast. A new exception type that
    // carries a problem must be added here, or userTextOf will treat it as Unknown.
    if (const auto *e = dynamic_cast<const SqliteException *>(&error))
        return e->problem();
    if (const auto *e = dynamic_cast<const DatabaseWriteException *>(&error))
        return e->problem();
    if (const auto *e = dynamic_cast<const DatabaseInitializationException *>(&error))
        return e->problem();
    if (const auto *e = dynamic_cast<const FileWriteException *>(&error))
        return e->problem();
    return StorageProblem::Unknown;
}

QString userTextOf(const std::exception &error)
{
    switch (storageProblemOf(error)) {
    case StorageProblem::InUse:
        return QStringLiteral("The library is in use by another program, so this could not be done. Close the other "
                              "program (or the other Quillwave window) and try again.");
    case StorageProblem::Full:
        return QStringLiteral("The disk that holds the library is full, so this could not be saved. Free some space "
                              "and try again.");
    case StorageProblem::ReadOnly:
        return QStringLiteral("The library cannot be written to, so this could not be saved. Check that its disk is "
                              "not read-only and that you may write to its folder.");
    case StorageProblem::Damaged:
        return QStringLiteral("The library's database is damaged. Restart Quillwave to restore or recover it.");
    // No fixed sentence fits, so the type tests after the switch choose the text.
    case StorageProblem::Unknown:
        break;
    }
    // The message alone is shown; the cause appears only in toString().
    if (const auto *e = dynamic_cast<const DatabaseWriteException *>(&error))
        return e->message();
    if (const auto *e = dynamic_cast<const DatabaseInitializationException *>(&error))
        return e->message();
    // SQLite's own message is replaced by a general sentence. A FileWriteException does not get
    // this far, because problemOf yields only Full or ReadOnly.
    if (dynamic_cast<const SqliteException *>(&error))
        return QStringLiteral("The library could not be read. Try again; if it keeps happening, restart Quillwave.");
    return textOf(error);
}

DatabaseInitializationException::DatabaseInitializationException(QString message, std::optional<QString> cause,
                                                                 StorageProblem problem)
    : AppException(std::move(message))
    , _cause(std::move(cause))
    , _problem(problem)
{
}

QString DatabaseInitializationException::toString() const
{
    // The cause is optional here, unlike in DatabaseWriteException, so the suffix is added only
    // when one was given.
    QString text = AppException::toString();
    if (_cause)
        text += QStringLiteral(" (caused by: ") + *_cause + QLatin1Char(')');
    return text;
}

DatabaseWriteException::DatabaseWriteException(QString message, QString cause, StorageProblem problem)
    : AppException(std::move(message))
    , _cause(std::move(cause))
    , _problem(problem)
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

FileWriteException::FileWriteException(QString message, int systemErrno)
    : AppException(std::move(message))
    , _problem(problemOf(systemErrno))
{
}

StorageProblem FileWriteException::problemOf(int systemErrno)
{
    return systemErrno == ENOSPC || systemErrno == EDQUOT || systemErrno == EFBIG ? StorageProblem::Full
                                                                                  : StorageProblem::ReadOnly;
}

// The code is stored unmasked, so code() still returns the extended form, while the problem is
// derived from it once and then kept.
SqliteException::SqliteException(QString message, int code, int systemErrno)
    : AppException(std::move(message))
    , _code(code)
    , _problem(storageProblemOf(code, systemErrno))
{
}

QString userTextOf(const std::exception_ptr &error)
{
    // An exception_ptr cannot be inspected directly; rethrowing is the way to get a reference with
    // its real type. The pointer must hold an exception, as rethrow_exception requires.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userTextOf(e);
    } catch (...) {
        // Something thrown that is not a std::exception carries no problem to look up.
        return textOf(error);
    }
}
