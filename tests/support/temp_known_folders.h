// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"

#include <QTemporaryDir>
#include <optional>

// Every known folder inside one fresh temporary directory, removed with the object.
class TempKnownFolders : public KnownFolders
{
public:
    TempKnownFolders();
    // The same layout inside a folder that already exists and is kept: a child process working on
    // the folders of the test that started it.
    explicit TempKnownFolders(const QString &existingRoot);

    QString root() const { return _root; }
    QString documentsFolder() const override;
    QString dataFolder() const override;
    QString cacheFolder() const override;
    QString temporaryFolder() const override;
    QString executableFolder() const override;
    QString databasesFolder() const override;

    // Lets a test point the executable folder elsewhere (for example at the build's packaged assets).
    void setExecutableFolder(const QString &folder) { _executableFolder = folder; }

private:
    void _makeLayout();

    std::optional<QTemporaryDir> _dir;
    QString _root;
    QString _executableFolder;
};
