// SPDX-License-Identifier: GPL-3.0-or-later
// One whole import of a generated plain-text file through the real pipeline (a scripted file
// dialog, real files, a real SQLite database), for measuring its peak memory:
//
//   /usr/bin/time -v build/bench/bench_import_memory [megabytes]    # "Maximum resident set size"
#include "bench_text_generator.h"
#include "platform/file_picker.h"
#include "platform/known_folders.h"
#include "storage/database_repository.h"
#include "import/import_service.h"
#include "import/text_extractor_factory.h"
#include "support/blocking_wait.h"
#include "import/file_validator.h"
#include "import/text_chunker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

class ScriptedPicker : public FilePicker
{
public:
    explicit ScriptedPicker(QString path)
        : _path(std::move(path))
    {
    }
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QStringList) override
    {
        const QFileInfo info(_path);
        QList<PickedFile> files { PickedFile { _path, info.fileName(), info.size() } };
        co_return files;
    }

private:
    QString _path;
};

class BenchFolders : public KnownFolders
{
public:
    explicit BenchFolders(QString root)
        : _root(std::move(root))
    {
    }
    QString documentsFolder() const override { return _root + "/documents"; }
    QString temporaryFolder() const override { return _root + "/tmp"; }
    QString executableFolder() const override { return QCoreApplication::applicationDirPath(); }
    QString databasesFolder() const override { return _root + "/databases"; }

private:
    QString _root;
};

// Resident and peak memory so far, from /proc.
QByteArray memoryNow()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    QByteArray rss, peak;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).simplified();
        if (line.startsWith("VmHWM:"))
            peak = line.mid(6).simplified();
    }
    return "resident " + rss + ", peak " + peak;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir dir;
    const QString path = dir.filePath("book.txt");
    // Just under the 100 MiB import limit when asked for 100 MB.
    benchtext::writeProseFile(path, megabytes * 1000 * 1000);

    BenchFolders folders(dir.path());
    DatabaseRepository repository(folders.databasesFolder());
    ScriptedPicker picker(path);
    FileValidator validator;
    TextExtractorFactory factory;
    TextChunker chunker;
    ImportStageStream stream;
    ImportService service(repository, picker, folders, validator, factory, chunker, stream);

    // Stages arrive queued, so each line shows memory shortly after the stage began.
    QObject::connect(&stream, &ImportStageStream::stage, [](ImportStage stage) {
        std::printf("%-24s %s\n", ImportStages::toString(stage).toUtf8().constData(), memoryNow().constData());
    });
    QElapsedTimer timer;
    timer.start();
    const std::optional<ImportResult> result = blocking::wait(service.importFile());
    std::printf("%-24s %s\n", "done", memoryNow().constData());
    std::printf("imported %lld MB into %lld chunks in %lld ms\n", megabytes, qlonglong(result->document.totalChunks),
                qlonglong(timer.elapsed()));
    return 0;
}
