// SPDX-License-Identifier: GPL-3.0-or-later
// How long the UI thread is kept from its events while a generated 100 MB text is imported
// through the real pipeline (a scripted file dialog, real files, a real SQLite database), and the
// import's peak memory against the file's size. A timer ticks every 5 ms on the UI thread; the
// longest gap between two ticks is the longest stall a window would have shown. Prints
//   longest_ui_stall_ms=  peak_rss_ratio=
// where the ratio is (peak resident memory during the import - resident memory before) / file size.
#include "bench_import_run.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace benchimport;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = writeBenchBook(dir, argc, argv);
    const qint64 fileBytes = QFileInfo(path).size();

    ImportRun run(dir.path(), path);
    blocking::wait(run.repository.database());
    ImportStageStream &stream = run.stream;

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Each stall above 50 ms goes to stderr with the stage it happened in, to tell where it came from.
    QString stage = QStringLiteral("start");
    QObject::connect(&stream, &ImportStageStream::stage,
                     [&stage](ImportStage s) { stage = ImportStages::toString(s); });
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > 50)
            std::fprintf(stderr, "stall of %lld ms during %s\n", gap, qPrintable(stage));
        longestGap = std::max(longestGap, gap);
    });

    resetPeak();
    const qint64 before = memoryKb("VmRSS:");
    sinceTick.start();
    ticker.start();
    const std::optional<ImportResult> result = blocking::wait(run.service.importFile());
    longestGap = std::max(longestGap, sinceTick.elapsed());
    ticker.stop();
    const qint64 peak = memoryKb("VmHWM:");

    if (!result) {
        std::fprintf(stderr, "the import returned nothing\n");
        return 1;
    }
    std::fprintf(stderr, "imported %lld bytes into %lld chunks\n", fileBytes, qlonglong(result->document.totalChunks));
    std::printf("longest_ui_stall_ms=%lld\n", longestGap);
    std::printf("peak_rss_ratio=%.2f\n", double(peak - before) * 1024.0 / double(fileBytes));
    return 0;
}
