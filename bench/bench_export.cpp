// SPDX-License-Identifier: GPL-3.0-or-later
// A generated book of about one hour of speech at 1.0x with the default built-in voice, in 20
// chapters, exported to M4B through the real workers: the speed (seconds of audio per second of
// wall time), the wait for the first chapter's audio to be encoded, the peak memory (this process
// and its largest worker), and the worst distance between a chapter mark in the file (read back with
// ffprobe) and the first sample of its chunk. Prints exactly four key=value lines.
#include "bench_folders.h"
#include "export/audiobook_export.h"
#include "speech/cache_manager.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <cmath>
#include <random>
#include <sys/resource.h>

namespace {

constexpr int Chapters = 20;
// About 150 words a minute: an hour is some 9,000 words.
constexpr int Words = 9000;

// Builds sentences of 6 to 18 random words until at least Words are written, so the last sentence
// may overshoot to 9,017 at most. The fixed seed repeats the same text on each run with the same
// standard library, which keeps results comparable.
QList<QString> bookChunks()
{
    static const char *words[] = { "the",   "quiet",    "river",  "ran",    "past",   "old",     "houses",
                                   "and",   "a",        "woman",  "walked", "slowly", "towards", "bridge",
                                   "where", "children", "played", "with",   "stones", "evening", "light" };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> sentenceLength(6, 18);
    QList<QString> chunks;
    QString chunk;
    int written = 0;
    while (written < Words) {
        const int length = sentenceLength(random);
        QString sentence;
        for (int w = 0; w < length; ++w)
            sentence += QString::fromLatin1(words[word(random)]) + (w + 1 < length ? " " : ". ");
        sentence[0] = sentence[0].toUpper();
        written += length;
        chunk += sentence;
        // A chunk closes only after a whole sentence takes it past 400 characters, so no sentence
        // is split between two chunks.
        if (chunk.size() > 400) {
            chunks << chunk.trimmed();
            chunk.clear();
        }
    }
    // The loop can end with a chunk that is still too short to have been closed; without this its
    // words would be lost.
    if (!chunk.isEmpty())
        chunks << chunk.trimmed();
    return chunks;
}

void print(const char *key, double value)
{
    QTextStream(stdout) << key << '=' << QString::number(value, 'f', 1) << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared first and so destroyed last: the temporary directory outlives the repository, the
    // cache and the job that use paths inside it.
    BenchFolders folders;
    DatabaseRepository repository(folders.databasesFolder());
    CacheManager cache(repository, folders);

    const QList<QString> texts = bookChunks();
    const LocalDateTime now = LocalDateTime::now();
    // The document goes in first because its chunks and chapters are stored under the id it is
    // given.
    const qint64 id = blocking::wait(repository.insertDocument(Document { .title = QStringLiteral("An Hour"),
                                                                          .originalFileName = "hour.txt",
                                                                          .localFilePath = "/nowhere/hour.txt",
                                                                          .importedAt = now,
                                                                          .updatedAt = now,
                                                                          .totalChunks = texts.size() }));
    QList<TextChunk> chunks;
    for (qsizetype i = 0; i < texts.size(); ++i)
        chunks << TextChunk { .documentId = id, .chunkIndex = i, .text = texts[i] };
    blocking::wait(repository.insertChunks(chunks));
    // Chapters start at evenly spread chunks, rounded down: with 130 chunks, chapter 2 starts at
    // chunk 6, chapter 3 at chunk 13 and chapter 20 at chunk 123. Starts differ only while there
    // are at least as many chunks as chapters.
    QList<Chapter> chapters;
    for (int c = 0; c < Chapters; ++c)
        chapters << Chapter { .title = QStringLiteral("Chapter %1").arg(c + 1),
                              .chunkIndex = c * texts.size() / Chapters };
    blocking::wait(repository.replaceChapters(id, chapters));

    VoiceModel voice;
    for (const auto &v : VoiceModelAssetService::builtInVoices()) {
        if (v.id == DefaultBuiltInVoiceId)
            voice = v;
    }
    const QString out = folders.documentsFolder() + QStringLiteral("/hour.m4b");
    QDir().mkpath(folders.documentsFolder());
    AudiobookExport job(repository, cache,
                        QStringLiteral(QUILLWAVE_BENCH_RUNTIME_FOLDER) + QStringLiteral("/quillwave-tts-worker"),
                        folders.dataFolder() + QStringLiteral("/exports"));
    // Started after the book is stored, so generating and inserting the text does not count
    // towards the export speed.
    QElapsedTimer clock;
    clock.start();
    blocking::wait(job.run({ .documentId = id, .outputPath = out, .voice = voice, .speed = 1.0 }));
    const double wallSeconds = double(clock.elapsed()) / 1000.0;

    QProcess ffprobe;
    ffprobe.start("ffprobe", { "-v", "error", "-print_format", "json", "-show_format", "-show_chapters", out });
    ffprobe.waitForFinished(120000);
    const QJsonObject info = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const double audioSeconds = info["format"].toObject()["duration"].toString().toDouble();
    const QJsonArray marks = info["chapters"].toArray();
    const QList<qint64> chunkStarts = job.chunkStarts();
    // A wrong number of marks starts the error at 1e9, and the max below can't lower it, so a lost
    // chapter never passes for a small error. The same happens when ffprobe gives no output, as
    // the list of marks is then empty.
    double worst = marks.size() == Chapters ? 0 : 1e9;
    for (int c = 0; c < std::min<int>(Chapters, int(marks.size())); ++c) {
        // From seconds to milliseconds, the unit of the chunk starts: a mark at 12.5 against a
        // start of 12,480 is an error of 20.
        const double mark = marks[c].toObject()["start_time"].toString().toDouble() * 1000;
        worst = std::max(worst, std::abs(mark - double(chunkStarts.value(chapters[c].chunkIndex))));
    }
    rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    // For children, ru_maxrss is the peak of the largest one that has ended and been waited for,
    // not a sum over all of them.
    getrusage(RUSAGE_CHILDREN, &children);

    print("export_speed_x", audioSeconds / wallSeconds);
    print("export_first_chapter_ms", double(job.firstAudioMs()));
    // Linux reports ru_maxrss in kB, so peaks of 102,400 and 204,800 print as 300.0. The two peaks
    // need not have occurred at the same moment.
    print("export_peak_rss_mb", double(self.ru_maxrss + children.ru_maxrss) / 1024.0);
    print("chapter_start_error_ms", worst);
    blocking::wait(repository.close());
    return 0;
}
