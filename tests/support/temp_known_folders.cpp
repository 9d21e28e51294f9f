// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_known_folders.h"

#include <QCoreApplication>
#include <QDir>

TempKnownFolders::TempKnownFolders()
{
    QDir root(_dir.path());
    root.mkpath(QStringLiteral("documents"));
    root.mkpath(QStringLiteral("tmp"));
    _executableFolder = QCoreApplication::applicationDirPath();
}

QString TempKnownFolders::documentsFolder() const
{
    return QDir(_dir.path()).filePath(QStringLiteral("documents"));
}

QString TempKnownFolders::temporaryFolder() const
{
    return QDir(_dir.path()).filePath(QStringLiteral("tmp"));
}

QString TempKnownFolders::executableFolder() const
{
    return _executableFolder;
}

QString TempKnownFolders::databasesFolder() const
{
    return QDir(_dir.path()).filePath(QStringLiteral("app_data/databases"));
}
