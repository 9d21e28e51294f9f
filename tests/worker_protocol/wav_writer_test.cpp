// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol/wav_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <vector>

namespace {

// Tests the WAV encoder byte by byte and the file writer by its effect on disk. The small readers
// here take little-endian numbers from the encoded string, independently of the project's own WAV
// reader, so a mistake shared by reader and writer would still show. Later tests use
// encodePcm16Wave as the reference for what writePcm16Wave should leave in a file. None of the
// readers checks bounds, so the size must be right first.
uint32_t u32At(const std::string &bytes, size_t offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + offset);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t u16At(const std::string &bytes, size_t offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + offset);
    return uint16_t(p[0] | p[1] << 8);
}

int16_t sampleAt(const std::string &bytes, size_t index)
{
    // Samples start after the 44-byte header, two bytes each. The cast turns the upper half of the
    // range negative: 0x8001 is 32769 unsigned and becomes -32767.
    return static_cast<int16_t>(u16At(bytes, 44 + 2 * index));
}

TEST(WavWriterTest, OneSecondAt22050HzHasTheExpectedHeader)
{
    const std::vector<float> samples(22050, 0.25f);
    const std::string bytes = WavWriter::encodePcm16Wave(22050, samples.data(), samples.size());

    // 44 + 22050 * 2 = 44144. An assertion, because the reads below would run past the end of a
    // shorter string.
    ASSERT_EQ(bytes.size(), 44144u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The total less the 8 bytes of the tag and this field: 44144 - 8.
    EXPECT_EQ(u32At(bytes, 4), 44136u);
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u16At(bytes, 20), 1u);
    EXPECT_EQ(u16At(bytes, 22), 1u);
    EXPECT_EQ(u32At(bytes, 24), 22050u);
    // Bytes per second: 22050 samples of 2 bytes on one channel. It equals the data size below
    // only because the audio lasts exactly one second.
    EXPECT_EQ(u32At(bytes, 28), 44100u);
    EXPECT_EQ(u16At(bytes, 32), 2u);
    EXPECT_EQ(u16At(bytes, 34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32At(bytes, 40), 44100u);
}

TEST(WavWriterTest, SamplesAreClampedScaledAndRoundedHalfAwayFromZero)
{
    struct Case
    {
        float sample;
        int16_t expected;
    };
    // The scale is 32767 in both directions, and values outside -1 to 1 are clamped to the ends,
    // infinity included.
    const std::vector<Case> cases {
        { 1.0f, 32767 },
        { -1.0f, -32767 }, // symmetric: never -32768
        { 0.5f, 16384 }, // 16383.5 rounds away from zero
        { -0.5f, -16384 },
        { 1.5f, 32767 },
        { -7.0f, -32767 },
        { std::numeric_limits<float>::quiet_NaN(), 32767 }, // NaN counts as above the range
        { std::numeric_limits<float>::infinity(), 32767 },
        { 0.0f, 0 },
    };
    std::vector<float> samples;
    for (const auto &c : cases)
        samples.push_back(c.sample);
    const std::string bytes = WavWriter::encodePcm16Wave(16000, samples.data(), samples.size());

    // One sample was encoded for each case in the same order, so the index serves both.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sampleAt(bytes, i), cases[i].expected) << "sample " << cases[i].sample;
}

TEST(WavWriterTest, WritesTheFileCreatingItsFolderAndReplacingAnOldOne)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("a/b/chunk.wav");
    // The longer audio is written first: 2044 bytes against 64 for the shorter. Were the old file
    // overwritten without being cut, its tail would stay and the comparison would fail.
    const std::vector<float> longer(1000, 0.1f);
    const std::vector<float> shorter(10, -0.1f);

    // Neither "a" nor "a/b" exists yet, so this call has to create both folders.
    ASSERT_TRUE(WavWriter::writePcm16Wave(path.toStdString(), 22050, longer.data(), longer.size()));
    ASSERT_TRUE(WavWriter::writePcm16Wave(path.toStdString(), 22050, shorter.data(), shorter.size()));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.toStdString(), WavWriter::encodePcm16Wave(22050, shorter.data(), shorter.size()));
}

TEST(WavWriterTest, ReportsFailureWhenThePathCannotBeWritten)
{
    QTemporaryDir dir;
    const std::vector<float> samples(10, 0.0f);
    // The path names a folder, and a parent that is a file.
    EXPECT_FALSE(WavWriter::writePcm16Wave(dir.path().toStdString(), 22050, samples.data(), samples.size()));
    // An empty ordinary file; no folder can be made under its name, so the second path cannot be
    // created.
    QFile blocker(QDir(dir.path()).filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(WavWriter::writePcm16Wave((blocker.fileName() + "/x.wav").toStdString(), 22050, samples.data(),
                                           samples.size()));
}

TEST(WavWriterTest, AWriteThatFailsHalfWayLeavesNoFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("chunk.wav");
    const std::vector<float> small(100, 0.1f);
    const std::vector<float> large(20000, 0.2f);
    ASSERT_TRUE(WavWriter::writePcm16Wave(path.toStdString(), 22050, small.data(), small.size()));
    // The expected bytes come from the encoder, so the old file is later compared in full, not
    // just by size.
    const std::string before = WavWriter::encodePcm16Wave(22050, small.data(), small.size());

    // A full disk, as the process sees it: writes stop after 4 KiB.
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ would end the test process at the limit; ignored, it lets the write
    // return an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // The large audio needs 44 + 40000 bytes, so its write starts and then stops part of the way,
    // which is the case wanted here.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Both results are kept and judged only after the limit and the handler are restored.
    const bool written = WavWriter::writePcm16Wave(path.toStdString(), 22050, large.data(), large.size());
    // This path has no older file, so the failure must leave nothing there, whereas the first path
    // must keep what it had.
    const bool writtenNew = WavWriter::writePcm16Wave((path + "2").toStdString(), 22050, large.data(), large.size());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(writtenNew);
    // A cut-off file at the path would be taken for the chunk's audio from then on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string after = file.readAll().toStdString();
    // Compared as a plain condition so that a failure prints the size instead of thousands of raw
    // bytes.
    EXPECT_TRUE(after == before) << "the old file became " << after.size() << " bytes";
    EXPECT_FALSE(QFile::exists(path + "2"));
    // The listing also catches a leftover temporary file under another name beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "chunk.wav" });
}

} // namespace
