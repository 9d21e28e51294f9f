// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_protocol/wav_reader.h"
#include "worker_protocol/wav_writer.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks what WavReader makes of whole, cut-off and unusable files. Input comes from WavWriter,
// either written straight to disk or encoded in memory, altered and stored with writeBytes. Format
// and duration are optional results, and an empty one means the file cannot be used as a WAV.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WavReaderTest, ReadsBackWhatTheWriterWrites)
{
    QTemporaryDir folder;
    for (const int rate : { 16000, 22050 }) {
        const std::string path = folder.filePath(QStringLiteral("a.wav")).toStdString();
        // One and a half seconds at either rate: 24000 samples at 16000 Hz, 33075 at 22050 Hz.
        const std::vector<float> samples(size_t(rate) * 3 / 2, 0.1f);
        ASSERT_TRUE(WavWriter::writePcm16Wave(path, rate, samples.data(), samples.size()));
        const auto format = WavReader::readFormat(path);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->sampleRate, rate);
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->bitsPerSample, 16);
        // Counted in bytes, not samples, hence the factor of two.
        EXPECT_EQ(format->dataBytes, samples.size() * 2);
        EXPECT_EQ(WavReader::duration(path), std::chrono::milliseconds(1500));
    }
}

TEST(WavReaderTest, ACutOffFileCountsOnlyTheBytesItHolds)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("cut.wav")).toStdString();
    const std::vector<float> samples(16000, 0.1f);
    const std::string whole = WavWriter::encodePcm16Wave(16000, samples.data(), samples.size());
    // 16000 bytes are 8000 samples, or 500 ms at 16000 Hz, while the header still announces 32000
    // bytes. The duration must follow the bytes present, not the header.
    writeBytes(path, whole.substr(0, 44 + 16000)); // half a second of the one promised
    EXPECT_EQ(WavReader::duration(path), std::chrono::milliseconds(500));
}

TEST(WavReaderTest, FilesThatAreNoWavHaveNoDuration)
{
    QTemporaryDir folder;
    const std::vector<float> samples(100, 0.0f);
    std::string noFormat = WavWriter::encodePcm16Wave(16000, samples.data(), samples.size());
    // The tag sits at offset 12, after "RIFF", the size and "WAVE". The new name is just as long,
    // so all later offsets and the chunk's own size stay right.
    noFormat.replace(12, 4, "junk"); // the format chunk renamed: data without a known rate
    const std::vector<std::pair<const char *, std::string>> cases {
        { "empty", "" },
        { "text", "Hello, this is not audio at all." },
        { "RIFF of another kind", "RIFF\x04\0\0\0AVI " },
        { "no format before data", noFormat },
    };
    for (const auto &[name, bytes] : cases) {
        const std::string path = folder.filePath(QStringLiteral("x.wav")).toStdString();
        writeBytes(path, bytes);
        EXPECT_FALSE(WavReader::duration(path)) << name;
    }
    // A file that cannot be opened gives the same empty result as one with bad content.
    EXPECT_FALSE(WavReader::duration(folder.filePath(QStringLiteral("missing.wav")).toStdString()));
}

} // namespace
