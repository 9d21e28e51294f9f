// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"

#include <QTemporaryDir>

// Every known folder inside one fresh temporary directory, removed with the object.
class TempKnownFolders : public KnownFolders
{
public:
    TempKnownFolders();

    QString root() const { return _dir.path(); }
    QString documentsFolder() const override;
    QString temporaryFolder() const override;
    QString executableFolder() const override;
    QString databasesFolder() const override;

    // Lets a test point the executable folder elsewhere (for example at the build's packaged assets).
    void setExecutableFolder(const QString &folder) { _executableFolder = folder; }

private:
    QTemporaryDir _dir;
    QString _executableFolder;
};
