// SPDX-License-Identifier: GPL-3.0-or-later
#include "database_backups.h"

#include "models/app_exception.h"
#include "models/storage_exceptions.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// Keeps dated copies of the database in a backups folder, where the file name is the record of
// when a copy was made. A new copy is written under a .part name through SQLite's backup calls,
// renamed once it is complete, and the list is then cut to the newest Kept. The name format ties
// the steps together: nameFor writes it with StampFormat, while list and removeLeftovers match it
// with patterns of their own, so the three have to change together.
const QString StampFormat = QStringLiteral("yyyyMMdd-HHmmss");

QString nameFor(const QDateTime &madeAt)
{
    return QStringLiteral("quillwave-%1.db").arg(madeAt.toString(StampFormat));
}

} // namespace

QString DatabaseBackups::folderFor(const QString &databasesFolder)
{
    return QDir(databasesFolder).filePath(QStringLiteral("backups"));
}

QList<DatabaseBackups::Backup> DatabaseBackups::list(const QString &databasesFolder)
{
    // Anchored at both ends, so a .part copy or its journal does not pass for a backup.
    static const QRegularExpression pattern(QStringLiteral("^quillwave-(\\d{8}-\\d{6})\\.db$"));
    const QDir folder(folderFor(databasesFolder));
    QList<Backup> backups;
    for (const QString &name : folder.entryList(QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QDateTime madeAt = QDateTime::fromString(match.captured(1), StampFormat);
        // Matching digits need not form a date: 20240231-120000 fits the pattern but gives an
        // invalid time, and such a file is left out.
        if (madeAt.isValid())
            backups.append(Backup { folder.filePath(name), madeAt });
    }
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) { return a.madeAt > b.madeAt; });
    return backups;
}

bool DatabaseBackups::isDue(const QString &databasesFolder, const QDateTime &now)
{
    const QList<Backup> backups = list(databasesFolder);
    // Compares calendar days, not hours: after a backup at 23:50 the next is due at 00:10.
    return backups.isEmpty() || backups.first().madeAt.date() < now.date();
}

int DatabaseBackups::removeLeftovers(const QString &databasesFolder)
{
    static const QRegularExpression pattern(
        QStringLiteral("^quillwave-\\d{8}-\\d{6}\\.db\\.part(-journal|-wal|-shm)?$"));
    const QDir folder(folderFor(databasesFolder));
    int removed = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!pattern.match(name).hasMatch())
            continue;
        if (QFile::remove(folder.filePath(name)))
            ++removed;
        else
            qCWarning(lcStorage) << "could not remove what an interrupted backup left:" << folder.filePath(name);
    }
    if (removed > 0)
        qCInfo(lcStorage) << "removed" << removed << "files of an interrupted backup";
    return removed;
}

QString DatabaseBackups::write(sqlite3 *source, const QString &databasesFolder, const QDateTime &now)
{
    const QString folder = folderFor(databasesFolder);
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    const QString target = QDir(folder).filePath(nameFor(now));
    const QString partial = target + QStringLiteral(".part");
    removeLeftovers(databasesFolder);

    sqlite3 *destination = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(partial).constData(), &destination,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
        if (!backup) {
            // A failed sqlite3_backup_init leaves its error on the destination connection, not on
            // the source.
            rc = sqlite3_errcode(destination);
        } else {
            // One step: the source is ours and on this thread, so nothing changes it meanwhile.
            rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
    }
    // Read before the close, because the message belongs to the connection. Without a connection
    // the general text for the code has to do.
    const QString detail = QString::fromUtf8(destination ? sqlite3_errmsg(destination) : sqlite3_errstr(rc));
    sqlite3_close_v2(destination);
    if (rc != SQLITE_OK) {
        removeLeftovers(databasesFolder);
        throw SqliteException(QStringLiteral("%1 (code %2) while backing up into %3").arg(detail).arg(rc).arg(partial),
                              rc);
    }
    // QFile::rename does not overwrite, so a backup already made in the same second has to go
    // first.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw Exception(QStringLiteral("Cannot rename %1 to %2").arg(partial, target));
    }

    const QList<Backup> backups = list(databasesFolder);
    // The list is newest first and includes the copy just made: with five files and Kept at 3,
    // indexes 3 and 4 are deleted. A failed deletion is only logged, since the new backup already
    // stands.
    for (qsizetype i = Kept; i < backups.size(); ++i) {
        if (!QFile::remove(backups.at(i).path))
            qCWarning(lcStorage) << "could not remove the old backup" << backups.at(i).path;
    }
    qCInfo(lcStorage) << "backed up the database to" << target;
    return target;
}
