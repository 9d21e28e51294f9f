// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the database error screen offers for a damaged database: bring back the last backup,
// copy whatever can still be read into a new file, or start an empty library. None of them
// deletes anything: the damaged file is moved aside into "damaged/" beside the database, and the
// imported copies and cached audio are not touched.
//
// Threading: blocking file and SQLite work; run it off the UI thread, while no repository has the
// database open.
class DatabaseRecovery
{
public:
    struct Report
    {
        int documents = 0; // documents in the new library
        int chunks = 0; // chunks in the new library
        int lostDocuments = 0; // documents whose row or every chunk was unreadable
        int shortDocuments = 0; // documents kept with some of their chunks missing
        QString damagedCopy; // where the damaged file now lies
        // By title: every document in the new library; those brought back from their passages
        // alone (their row was lost); those kept with passages missing; those lost, as far as a
        // title is known (from their row, or the name of a kept copy no document refers to).
        QStringList recoveredTitles;
        QStringList rebuiltTitles;
        QStringList shortTitles;
        QStringList lostTitles;
    };

    // importsFolder holds the kept copies: a document whose row is lost but whose passages can be
    // read comes back titled after its copy.
    explicit DatabaseRecovery(QString databasesFolder, QString importsFolder = {});

    QString databasePath() const;
    // Moves the database (and its journal) into "damaged/" under a name with the time; returns
    // the new path, or an empty text when there was no database file. Fails with Exception.
    QString moveAside() const;
    // Puts a copy of the backup in the database's place after checking that the backup is whole;
    // the current file is moved aside first. Fails with Exception, leaving the database as it was.
    QString restore(const QString &backupPath) const;
    // Copies every readable document with its readable chunks, and the settings, into a new file
    // that then takes the database's place. A document that lost some chunks keeps the rest, in
    // order, under a new id (so no cached audio of the old chunk numbers is ever played for it).
    // Chunks whose document row is lost come back as a document of their own, named after the kept
    // copy no readable row refers to (matched in import order), or after their first words.
    // Fails with Exception when nothing at all can be read.
    Report recover() const;

private:
    QString _databasesFolder;
    QString _importsFolder;
};
