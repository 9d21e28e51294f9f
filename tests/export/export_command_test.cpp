// SPDX-License-Identifier: GPL-3.0-or-later
// `quillwave --export` run as a user would run it: its exit statuses and messages, a whole export
// read back with ffprobe, and an export killed half way that continues at the next run without
// synthesising any chunk twice.
#include "support/program_run.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The build passes the path in as a string-literal macro, so this does not compile without that
// definition.
const QString Program = QStringLiteral(QUILLWAVE_TEST_PROGRAM);
const QString Voice = QStringLiteral("flite-cmu_us_rms");

// Writes one unbroken paragraph with no heading, which is why the finished export is expected to
// hold a single chapter. The check on open() is an EXPECT because ASSERT macros need a function
// that returns void.
QString writeBook(const QString &folder, int sentences)
{
    const QString path = folder + QStringLiteral("/Harbour.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The running number, from 1, makes every sentence different, so repeated text cannot raise
    // the count of reused chunks.
    for (int i = 0; i < sentences; ++i)
        file.write(
            QStringLiteral("Boat number %1 came into the harbour before the evening tide. ").arg(i + 1).toUtf8());
    return path;
}

// Walks the whole home folder and counts chunk files just where "/exports/" is in the path; a
// chunk_*.wav kept elsewhere is passed over.
int exportChunksIn(const QString &home)
{
    int count = 0;
    // QDir::Hidden lets the walk enter dot folders such as .local; without it chunks stored below
    // one would be missed and the count would be 0.
    QDirIterator it(home, { QStringLiteral("chunk_*.wav") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.filePath().contains(QLatin1String("/exports/")))
            ++count;
    }
    return count;
}

struct Refusal
{
    const char *name;
    QStringList arguments; // {book} and {home} stand for the fixture's paths
    // 2 goes with arguments that are refused as such, 1 with a well-formed request that fails on
    // the file system.
    int status;
    // A fragment looked for anywhere in the output, so the wording around it may change freely.
    const char *message;
};

class ExportCommandTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so tests do not share this object, while all
    // runs within one test share its home. The continued export depends on that.
    IsolatedUser user { QString() };
};

TEST_F(ExportCommandTest, WrongRequestsAreRefusedWithAPlainMessage)
{
    const QString book = writeBook(user.home(), 3);
    const QList<Refusal> cases {
        { "no output", { "--export", book }, 2, "--export needs --output" },
        { "unknown format",
          { "--export", book, "--output", user.home() + "/b.m4b", "--format", "mp3" },
          2,
          "unknown format 'mp3'" },
        { "unknown voice",
          { "--export", book, "--output", user.home() + "/b.m4b", "--voice", "nobody" },
          2,
          "unknown voice 'nobody'" },
        { "speed", { "--export", book, "--output", user.home() + "/b.m4b", "--speed", "7" }, 2, "the speed must be" },
        { "unwritable output",
          { "--export", book, "--output", "/nonexistent/folder/b.m4b", "--voice", Voice },
          1,
          "cannot write /nonexistent/folder/b.m4b" },
        { "missing document",
          { "--export", user.home() + "/missing.txt", "--output", user.home() + "/b.m4b", "--voice", Voice },
          1,
          "missing.txt" },
    };
    for (const Refusal &refusal : cases) {
        ProgramRun run(Program, refusal.arguments, user.environment());
        EXPECT_EQ(run.waitForExit(120000), refusal.status) << refusal.name << "\n" << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(QString::fromUtf8(refusal.message))) << refusal.name << "\n"
                                                                               << run.output().toStdString();
    }
    // Checked once after the loop, since the refused runs that name this path must all leave it
    // unwritten.
    EXPECT_FALSE(QFile::exists(user.home() + "/b.m4b"));
}

TEST_F(ExportCommandTest, HelpListsTheExport)
{
    ProgramRun run(Program, { "--help" }, user.environment());
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(run.output().contains("--export FILE --output OUT.m4b"));
}

TEST_F(ExportCommandTest, AnExportKilledHalfWayContinuesWithoutSynthesisingAChunkTwice)
{
    // 150 sentences rather than 3 give the run enough work to be caught between 40% and the end.
    const QString book = writeBook(user.home(), 150);
    const QString out = user.home() + QStringLiteral("/Harbour.m4b");
    const QStringList arguments { "--export", book, "--output", out, "--voice", Voice };
    {
        ProgramRun first(Program, arguments, user.environment());
        // Matches 40% to 99%: "5%" has one digit too few, "39%" starts too low, and "100%" has a 1
        // after the comma.
        const QRegularExpression halfWay(QStringLiteral("chapter \\d+ of \\d+, ([4-9]\\d)%"));
        while (first.isRunning() && !halfWay.match(first.output()).hasMatch())
            first.waitForOutput(QStringLiteral("\x01 not printed"), 200); // reads what came meanwhile
        // The loop also ends when the run finishes by itself; then nothing was interrupted and the
        // rest would prove nothing.
        ASSERT_TRUE(first.isRunning()) << "ended before half way:\n" << first.output().toStdString();
        // Killed here as by a crash (the run is stopped when it goes).
    }
    EXPECT_FALSE(QFile::exists(out));
    // Counted before the second run starts, because a successful run removes these files.
    const int made = exportChunksIn(user.home());
    ASSERT_GT(made, 0);

    ProgramRun second(Program, arguments, user.environment());
    ASSERT_EQ(second.waitForExit(300000), 0) << second.output().toStdString();
    const auto counts = QRegularExpression(QStringLiteral("(\\d+) chunks: (\\d+) synthesised, (\\d+) reused"))
                            .match(second.output());
    ASSERT_TRUE(counts.hasMatch()) << second.output().toStdString();
    // Every chunk made before is reused (a worker of the killed run may still have finished the
    // chunk it was making), and each chunk is counted once: none is synthesised again.
    EXPECT_GE(counts.captured(3).toInt(), made);
    // Something was left to do, so the first run really stopped short. For example, with 45 chunks
    // made, "100 chunks: 54 synthesised, 46 reused" passes: 46 is at least 45 and 54 + 46 is 100.
    EXPECT_GT(counts.captured(2).toInt(), 0);
    EXPECT_EQ(counts.captured(2).toInt() + counts.captured(3).toInt(), counts.captured(1).toInt());
    EXPECT_EQ(exportChunksIn(user.home()), 0) << "the export's own chunks go once the file is whole";
    EXPECT_FALSE(second.output().contains("importing")) << "the document is in the library already";

    QProcess ffprobe;
    ffprobe.start("ffprobe", { "-v", "error", "-print_format", "json", "-show_format", "-show_chapters", out });
    ASSERT_TRUE(ffprobe.waitForFinished(60000));
    const QJsonObject info = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    EXPECT_GT(info["format"].toObject()["duration"].toString().toDouble(), 10.0);
    EXPECT_EQ(info["format"].toObject()["tags"].toObject()["genre"].toString(), "Audiobook");
    // An ASSERT, as the next check reads element 0.
    ASSERT_EQ(info["chapters"].toArray().size(), 1);
    EXPECT_EQ(info["chapters"].toArray()[0].toObject()["tags"].toObject()["title"].toString(), "Part 1");
}

} // namespace
