// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol/wav_joiner.h"
#include "worker_protocol/wav_reader.h"
#include "worker_protocol/wav_writer.h"
#include "worker_protocol/word_times.h"

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Tests joining several WAV parts, with their word times, into one file. This helper writes a part
// filled with one constant value and, if given, its word-times file beside it, and returns the
// path for append. Parts are appended in playing order, then write produces the joined audio and,
// where possible, the joined times. Results are read back through WavReader and WordTimes, so
// these tests depend on the reader and writer as well.
std::string wav(const QTemporaryDir &folder, const std::string &name, int rate, size_t samples, float value,
                std::optional<std::vector<WordTimes::Word>> words = std::nullopt)
{
    const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    const std::vector<float> data(samples, value);
    EXPECT_TRUE(WavWriter::writePcm16Wave(path, rate, data.data(), data.size()));
    if (words)
        EXPECT_TRUE(WordTimes::write(WordTimes::pathFor(path), *words));
    return path;
}

TEST(WavJoinerTest, PartsAreJoinedEndToEndWithTheirWordTimesMoved)
{
    QTemporaryDir folder;
    WavJoiner joiner;
    // 8000 samples at 16000 Hz last 500 ms, which is the shift the next part's times should get.
    ASSERT_TRUE(joiner.append(wav(folder, "a.wav", 16000, 8000, 0.25f, { { { "Hello", 300 }, { "there", 500 } } })));
    // A different level from the first part, so that parts joined in the wrong order would be
    // seen.
    ASSERT_TRUE(joiner.append(wav(folder, "b.wav", 16000, 4000, -0.5f, { { { "again", 200 } } })));
    const std::string joined = folder.filePath("joined.wav").toStdString();
    ASSERT_TRUE(joiner.write(joined));

    const auto audio = WavReader::readPcm16Mono(joined);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 16000);
    // samples holds raw bytes, two for each sample, so 8000 + 4000 samples make 24000.
    ASSERT_EQ(audio->samples.size(), 12000u * 2);
    // The first part ends at byte 8000 * 2 = 16000, where the second must begin with no header or
    // gap between them.
    EXPECT_EQ(audio->samples.substr(0, 16000),
              WavReader::readPcm16Mono(folder.filePath("a.wav").toStdString())->samples);
    EXPECT_EQ(audio->samples.substr(16000), WavReader::readPcm16Mono(folder.filePath("b.wav").toStdString())->samples);
    // The second part starts after the first one's half second.
    const std::vector<WordTimes::Word> expected { { "Hello", 300 }, { "there", 500 }, { "again", 700 } };
    EXPECT_EQ(WordTimes::read(WordTimes::pathFor(joined)), expected);
}

TEST(WavJoinerTest, TimesAreKeptOnlyWhenEveryPartHasThem)
{
    QTemporaryDir folder;
    WavJoiner joiner;
    ASSERT_TRUE(joiner.append(wav(folder, "a.wav", 16000, 1600, 0.1f, { { { "One", 100 } } })));
    // No word times for this part. Times for only some of the audio would be misleading, so the
    // joined file is to have none, though the audio is still written.
    ASSERT_TRUE(joiner.append(wav(folder, "b.wav", 16000, 1600, 0.1f)));
    const std::string joined = folder.filePath("joined.wav").toStdString();
    ASSERT_TRUE(joiner.write(joined));
    EXPECT_TRUE(WavReader::readPcm16Mono(joined));
    EXPECT_FALSE(std::filesystem::exists(WordTimes::pathFor(joined)));
}

TEST(WavJoinerTest, APartThatDoesNotFitIsRefused)
{
    QTemporaryDir folder;
    const std::string whole = wav(folder, "whole.wav", 16000, 1600, 0.1f);
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = folder.filePath("cut.wav").toStdString();
    // Half of 44 + 3200 bytes is 1622: the header is intact but promises more data than follows.
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the file is read.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    struct Case
    {
        const char *name;
        std::string path;
    } cases[] = {
        { "another sample rate", wav(folder, "other.wav", 22050, 1600, 0.1f) },
        { "cut short", cut },
        { "missing", folder.filePath("missing.wav").toStdString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WavJoiner joiner;
        // The good part goes first so that there is a sample rate for the next one to differ from.
        // Each case has its own joiner and cannot be influenced by an earlier refusal.
        ASSERT_TRUE(joiner.append(whole));
        EXPECT_FALSE(joiner.append(c.path));
    }
    // With no part appended there is no audio or rate to write, so write reports failure.
    EXPECT_FALSE(WavJoiner().write(folder.filePath("nothing.wav").toStdString()));
}

// A write the disk cuts short is a failure, and nothing of it stays: a real limit on the size of
// the files this process writes, as a full disk gives.
TEST(WavJoinerTest, AJoinTheDiskCutsShortLeavesNothing)
{
    QTemporaryDir folder;
    WavJoiner joiner;
    // Each part has 32000 bytes of audio, and four make 128000 plus the 44-byte header. They are
    // written before the limit is set.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(joiner.append(
            wav(folder, "part" + std::to_string(i) + ".wav", 16000, 16000, 0.1f, { { { "word", 900 } } })));
    const std::string joined = folder.filePath("joined.wav").toStdString();
    // An older file under the name stays as it was.
    std::ofstream(joined, std::ios::binary) << "older";

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // A copy with only the soft limit changed, so the saved values can be put back afterwards.
    rlimit limited = previous;
    limited.rlim_cur = 100'000; // the join is 128,044 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later, so the limit is lifted again before anything else has
    // to write.
    const bool written = joiner.write(joined);
    ::setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_FALSE(written);
    // The join goes to a ".partial" name first, and neither that nor a word-times file may stay
    // after a failure.
    EXPECT_FALSE(std::filesystem::exists(joined + ".partial"));
    EXPECT_FALSE(std::filesystem::exists(WordTimes::pathFor(joined)));
    std::ifstream in(joined, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
    // With room again, the same join is written whole.
    EXPECT_TRUE(joiner.write(joined));
    EXPECT_EQ(WavReader::readPcm16Mono(joined)->samples.size(), 4u * 16000 * 2);
}

} // namespace
