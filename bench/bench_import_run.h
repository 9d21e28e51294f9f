// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the whole-import benchmarks share: a file dialog that answers with one given file, the
// known folders under a root of the benchmark's, the real import service over them, and the
// process's memory as /proc tells it.

#include "bench_text_generator.h"
#include "import/file_validator.h"
#include "import/import_service.h"
#include "import/text_chunker.h"
#include "import/text_extractor_factory.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "storage/database_repository.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace benchimport {

class ScriptedPicker : public FilePicker
{
public:
    explicit ScriptedPicker(QString path)
        : _path(std::move(path))
    {
    }
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(FileRequest) override
    {
        const QFileInfo info(_path);
        QList<PickedFile> files { PickedFile { _path, info.fileName(), info.size() } };
        co_return files;
    }

private:
    QString _path;
};

class RootFolders : public KnownFolders
{
public:
    explicit RootFolders(QString root)
        : _root(std::move(root))
    {
    }
    QString documentsFolder() const override { return _root + "/documents"; }
    QString dataFolder() const override { return _root + "/data"; }
    QString cacheFolder() const override { return _root + "/cache"; }
    QString temporaryFolder() const override { return _root + "/tmp"; }
    QString executableFolder() const override { return QCoreApplication::applicationDirPath(); }
    QString databasesFolder() const override { return _root + "/databases"; }

private:
    QString _root;
};

// The real import pipeline importing one file into a database under `root`.
struct ImportRun
{
    ImportRun(const QString &root, const QString &file)
        : folders(root)
        , repository(folders.databasesFolder())
        , picker(file)
        , service(repository, picker, folders, validator, factory, chunker, stream)
    {
    }

    RootFolders folders;
    DatabaseRepository repository;
    ScriptedPicker picker;
    FileValidator validator;
    TextExtractorFactory factory;
    TextChunker chunker;
    ImportStageStream stream;
    ImportService service;
};

// Writes the book the benchmarks import into `dir`: the size in MB given as the first argument,
// 100 by default (just under the 100 MiB import limit). Answers its path.
inline QString writeBenchBook(const QTemporaryDir &dir, int argc, char **argv)
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const QString path = dir.filePath("book.txt");
    benchtext::writeProseFile(path, megabytes * 1000 * 1000);
    return path;
}

// In kB, from /proc/self/status: "VmRSS:" (now) or "VmHWM:" (the peak so far).
inline qint64 memoryKb(const char *field)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).simplified().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The peak counts from here: the high-water mark is reset (Linux 4.0 and later).
inline void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace benchimport
