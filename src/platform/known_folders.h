// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The folders the program keeps its files in. Injected everywhere, so that tests can point every
// one of them at a temporary directory and never touch the real home.
class KnownFolders
{
public:
    virtual ~KnownFolders() = default;

    // The user's documents folder: where the import dialog opens, and where earlier versions kept
    // the program's own files (moved out at start).
    virtual QString documentsFolder() const = 0;
    // The per-user data folder: imported copies and added voices, which the user cannot get back
    // if they are lost.
    virtual QString dataFolder() const = 0;
    // The per-user cache folder: the audio cache, which can always be made again.
    virtual QString cacheFolder() const = 0;
    // The temporary folder: synthesis goes there when storage is short.
    virtual QString temporaryFolder() const = 0;
    // The folder of the running executable: packaged assets are found from it.
    virtual QString executableFolder() const = 0;
    // Where the database file lives.
    virtual QString databasesFolder() const = 0;
};

// The platform's own folders (QStandardPaths). The database sits under the per-user application
// data folder rather than the working directory, so the library does not depend on where the
// program was started from; nothing of the program's own lives among the user's documents.
class StandardKnownFolders : public KnownFolders
{
public:
    QString documentsFolder() const override;
    QString dataFolder() const override;
    QString cacheFolder() const override;
    QString temporaryFolder() const override;
    QString executableFolder() const override;
    QString databasesFolder() const override;
};
