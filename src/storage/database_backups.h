// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct sqlite3;

// The copies of the database kept beside it in "backups/", one a day at most, the newest few
// kept: what "Restore the last backup" brings back when the database is damaged.
//
// Threading: write() runs where its connection lives (the database thread); the rest only looks
// at files and may run anywhere.
class DatabaseBackups
{
public:
    static constexpr int Kept = 3;

    struct Backup
    {
        QString path;
        QDateTime madeAt; // local time, from the file's name
    };

    static QString folderFor(const QString &databasesFolder);
    // Newest first; files not named the way write() names them are not backups and are ignored.
    static QList<Backup> list(const QString &databasesFolder);
    // No backup was made on now's day yet.
    static bool isDue(const QString &databasesFolder, const QDateTime &now);
    // Removes what backups cut off by a kill left (the unfinished copy and its journal), whatever
    // day they were begun; answers how many files went. Never touches a finished backup.
    static int removeLeftovers(const QString &databasesFolder);
    // Copies the open database with SQLite's online backup, under another name until it is whole,
    // then drops the oldest backups beyond Kept. Returns the new file's path; fails with
    // SqliteException or Exception, leaving the earlier backups as they were.
    static QString write(sqlite3 *source, const QString &databasesFolder, const QDateTime &now);
};
