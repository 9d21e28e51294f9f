// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/known_folders.h"

#include <QTemporaryDir>

// Every known folder in a fresh temporary directory, with the build's folder of the worker and the
// packaged assets as the executable folder, as the running program would see them.
class BenchFolders : public KnownFolders
{
public:
    QString documentsFolder() const override { return _dir.path() + "/documents"; }
    QString dataFolder() const override { return _dir.path() + "/data"; }
    QString cacheFolder() const override { return _dir.path() + "/cache"; }
    QString temporaryFolder() const override { return _dir.path() + "/tmp"; }
    QString executableFolder() const override { return QStringLiteral(QUILLWAVE_BENCH_EXECUTABLE_FOLDER); }
    QString databasesFolder() const override { return _dir.path() + "/databases"; }

private:
    QTemporaryDir _dir;
};
