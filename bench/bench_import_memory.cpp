// SPDX-License-Identifier: GPL-3.0-or-later
// One whole import of a generated plain-text file through the real pipeline (a scripted file
// dialog, real files, a real SQLite database), for measuring its peak memory:
//
//   /usr/bin/time -v build/bench/bench_import_memory [megabytes]    # "Maximum resident set size"
#include "bench_import_run.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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
    QTemporaryDir dir;
    const QString path = writeBenchBook(dir, argc, argv);

    ImportRun run(dir.path(), path);

    // Stages arrive queued, so each line shows memory shortly after the stage began.
    QObject::connect(&run.stream, &ImportStageStream::stage, [](ImportStage stage) {
        std::printf("%-24s %s\n", ImportStages::toString(stage).toUtf8().constData(), memoryNow().constData());
    });
    QElapsedTimer timer;
    timer.start();
    const std::optional<ImportResult> result = blocking::wait(run.service.importFile());
    std::printf("%-24s %s\n", "done", memoryNow().constData());
    std::printf("imported %lld MB into %lld chunks in %lld ms\n", qlonglong(QFileInfo(path).size() / 1000000),
                qlonglong(result->document.totalChunks), qlonglong(timer.elapsed()));
    return 0;
}
