// SPDX-License-Identifier: GPL-3.0-or-later
#include "known_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// Answers each folder from Qt's standard paths or the application's own directory; the paths are
// only worked out here, and no folder is created.
QString StandardKnownFolders::documentsFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString StandardKnownFolders::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString StandardKnownFolders::cacheFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString StandardKnownFolders::temporaryFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString StandardKnownFolders::executableFolder() const
{
    return QCoreApplication::applicationDirPath();
}

QString StandardKnownFolders::databasesFolder() const
{
    // Built on dataFolder(), so a subclass that overrides that one moves the databases too:
    // /tmp/data gives /tmp/data/databases.
    return QDir(dataFolder()).filePath(QStringLiteral("databases"));
}
