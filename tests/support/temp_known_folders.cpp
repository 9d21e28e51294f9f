// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_known_folders.h"

#include <QCoreApplication>
#include <QDir>

// Keeps all of a test's folders below one root, either a new temporary directory or a given one,
// and derives each path from that root on request.
TempKnownFolders::TempKnownFolders()
    : _dir(std::in_place)
    , _root(_dir->path())
{
    _makeLayout();
}

// With a given root `_dir` stays unset, so a second object can work on the folders of an earlier
// one without owning them.
TempKnownFolders::TempKnownFolders(const QString &existingRoot)
    : _root(existingRoot)
{
    _makeLayout();
}

void TempKnownFolders::_makeLayout()
{
    QDir root(_root);
    // Only these two folders are created here; the data, cache and database paths are returned
    // without being made.
    root.mkpath(QStringLiteral("documents"));
    root.mkpath(QStringLiteral("tmp"));
    _executableFolder = QCoreApplication::applicationDirPath();
}

QString TempKnownFolders::documentsFolder() const
{
    return QDir(_root).filePath(QStringLiteral("documents"));
}

QString TempKnownFolders::dataFolder() const
{
    return QDir(_root).filePath(QStringLiteral("app_data"));
}

QString TempKnownFolders::cacheFolder() const
{
    return QDir(_root).filePath(QStringLiteral("cache"));
}

QString TempKnownFolders::temporaryFolder() const
{
    return QDir(_root).filePath(QStringLiteral("tmp"));
}

QString TempKnownFolders::executableFolder() const
{
    return _executableFolder;
}

QString TempKnownFolders::databasesFolder() const
{
    return QDir(dataFolder()).filePath(QStringLiteral("databases"));
}
