// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of the start-up check (PRAGMA quick_check) and of one backup (SQLite's online backup)
// on a library of 50,000 chunks, about what a few long books make. Prints
//   chunks=  database_bytes=  quick_check_ms=  backup_ms=
// taking the best of a few runs of each, with the file in the page cache as at a normal start.
#include "storage/database_repository.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <limits>

namespace {

constexpr int Chunks = 50'000;
constexpr int Documents = 10;
constexpr int Runs = 5;

// Sentences of ordinary length, packed into chunks of 400 to 1,000 characters like the chunker's.
QString chunkText(int index)
{
    static const QStringList sentences {
        QStringLiteral("The keeper climbed the stairs of the lighthouse one more time. "),
        QStringLiteral("Far below, the sea broke against the rocks with a sound like distant thunder. "),
        QStringLiteral("She had kept the light burning for thirty years, through storms and calm. "),
        QStringLiteral("Nobody in the village remembered a night when the lamp had failed. "),
    };
    QString text;
    const int length = 400 + (index * 7919) % 600;
    for (int i = index; text.size() < length; ++i)
        text += sentences.at(i % sentences.size());
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("databases"));
    {
        DatabaseRepository repository(folder);
        const LocalDateTime now = LocalDateTime::now();
        for (int d = 0; d < Documents; ++d) {
            QList<TextChunk> chunks;
            for (int i = 0; i < Chunks / Documents; ++i)
                chunks.append(TextChunk { .chunkIndex = i, .text = chunkText(d * Chunks + i) });
            blocking::wait(repository.insertDocumentWithChunks(Document { .title = QStringLiteral("Book %1").arg(d),
                                                                          .originalFileName = QStringLiteral("b.txt"),
                                                                          .localFilePath = QStringLiteral("/b.txt"),
                                                                          .importedAt = now,
                                                                          .updatedAt = now,
                                                                          .totalChunks = Chunks / Documents },
                                                               std::move(chunks)));
        }
    }

    qint64 bestCheck = std::numeric_limits<qint64>::max();
    qint64 bestBackup = std::numeric_limits<qint64>::max();
    for (int run = 0; run < Runs; ++run) {
        // A fresh repository each run: the check at start meets a connection with an empty cache.
        DatabaseRepository repository(folder);
        blocking::wait(repository.database());
        QElapsedTimer timer;
        timer.start();
        const QStringList problems = blocking::wait(repository.checkIntegrity());
        bestCheck = std::min(bestCheck, timer.elapsed());
        if (!problems.isEmpty()) {
            std::fprintf(stderr, "the check found damage in a fresh library\n");
            return 1;
        }
        QDir(QDir(folder).filePath(QStringLiteral("backups"))).removeRecursively();
        timer.restart();
        if (!blocking::wait(repository.backUpIfDue(QDateTime::currentDateTime()))) {
            std::fprintf(stderr, "no backup was made\n");
            return 1;
        }
        bestBackup = std::min(bestBackup, timer.elapsed());
    }

    std::printf("chunks=%d\n", Chunks);
    std::printf("database_bytes=%lld\n", QFileInfo(QDir(folder).filePath(QStringLiteral("quillwave.db"))).size());
    std::printf("quick_check_ms=%lld\n", bestCheck);
    std::printf("backup_ms=%lld\n", bestBackup);
    return 0;
}
