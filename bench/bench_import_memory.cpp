// SPDX-License-Identifier: GPL-3.0-or-later
// One whole import of a generated plain-text file through the real pipeline (a scripted file
// dialog, real files, a real SQLite database), for measuring its peak memory:
//
//   /usr/bin/time -v build/bench/bench_import_memory [megabytes]    # "Maximum resident set size"
#include "bench_import_run.h"
#include "bench_text_generator.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace benchimport;

namespace {

// Resident and peak memory so far.
QByteArray memoryNow()
{
    return QStringLiteral("resident %1 kB, peak %2 kB").arg(memoryKb("VmRSS:")).arg(memoryKb("VmHWM:")).toUtf8();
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

    ImportRun run(dir.path(), path);

    // Stages arrive queued, so each line shows memory shortly after the stage began.
    QObject::connect(&run.stream, &ImportStageStream::stage, [](ImportStage stage) {
        std::printf("%-24s %s\n", ImportStages::toString(stage).toUtf8().constData(), memoryNow().constData());
    });
    QElapsedTimer timer;
    timer.start();
    const std::optional<ImportResult> result = blocking::wait(run.service.importFile());
    std::printf("%-24s %s\n", "done", memoryNow().constData());
    std::printf("imported %lld MB into %lld chunks in %lld ms\n", megabytes, qlonglong(result->document.totalChunks),
                qlonglong(timer.elapsed()));
    return 0;
}
