// SPDX-License-Identifier: GPL-3.0-or-later
// Sanitize + chunk throughput on a generated 100 MB plain-text book, next to `wc -w` on the same
// file in the same run (the goal: at least a fifth of wc's speed).
//
//   build/bench/bench_sanitize_chunk [megabytes]
#include "bench_text_generator.h"
#include "import/text_chunker.h"
#include "import/text_sanitizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

// Generates the file, loads it whole and decodes it before any timing starts. One timer then runs
// through sanitizing and chunking, the second working on the first's result. The word count by the
// child process is timed last on the same file, so its figure also holds process start and file
// reading.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    // Decimal megabytes, matching the 1e6 divisor of the report: 100 gives 100,000,000 bytes.
    const qint64 bytes = megabytes * 1000 * 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath("book.txt");
    benchtext::writeProseFile(path, bytes);

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(file.readAll());
    file.close();

    QElapsedTimer timer;
    timer.start();
    // The text is moved in, so it must not be read after this call.
    QString sanitized = TextSanitizer::sanitize(std::move(text));
    const qint64 sanitizeMs = timer.elapsed();
    const QList<TextChunk> chunks = TextChunker().chunk(sanitized);
    // The timer was not restarted, so this covers both stages; chunking alone is the difference,
    // such as 1000 - 400 = 600 ms.
    const qint64 totalMs = timer.elapsed();

    QProcess wc;
    timer.restart();
    wc.start("wc", { "-w", path });
    // -1 lifts the default limit of 30 seconds, so a large file is counted to its end.
    wc.waitForFinished(-1);
    const qint64 wcMs = timer.elapsed();

    const double mb = double(bytes) / 1e6;
    std::printf("file: %.0f MB, %lld chunks\n", mb, qlonglong(chunks.size()));
    std::printf("sanitize:          %6lld ms  %7.1f MB/s\n", qlonglong(sanitizeMs), mb / (sanitizeMs / 1000.0));
    std::printf("chunk:             %6lld ms  %7.1f MB/s\n", qlonglong(totalMs - sanitizeMs),
                mb / ((totalMs - sanitizeMs) / 1000.0));
    std::printf("sanitize + chunk:  %6lld ms  %7.1f MB/s\n", qlonglong(totalMs), mb / (totalMs / 1000.0));
    std::printf("wc -w (%s): %6lld ms  %7.1f MB/s  (LANG=%s)\n",
                wc.readAllStandardOutput().trimmed().split(' ').first().constData(), qlonglong(wcMs),
                mb / (wcMs / 1000.0), qgetenv("LANG").constData());
    // Times are inverse to speeds: 200 ms for wc against 1000 ms here prints 0.20, the goal.
    std::printf("ratio: sanitize + chunk runs at %.2f of wc's speed\n", double(wcMs) / double(totalMs));
    return 0;
}
