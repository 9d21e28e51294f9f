// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_writer.h"

#include "whole_file.h"

#include <algorithm>
#include <cmath>

namespace {

void _u16le(std::string &out, uint16_t value)
{
    // Low byte first, independent of the machine's byte order.
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void _u32le(std::string &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void _ascii(std::string &out, const char *text)
{
    out.append(text);
}

int16_t toPcm16(float sample)
{
    // NaN counts as above the range; -1.0 maps to -32767 so the scale is symmetric. Halves round
    // away from zero.
    const double value = std::isnan(sample) ? 1.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
    // The cast below drops the fraction, so the half added first makes it round: 0.5 gives 16383.5
    // and becomes 16384, -0.5 becomes -16384.
    const double scaled = value * 32767.0;
    return static_cast<int16_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

} // namespace

std::string WavWriter::encodePcm16Wave(int32_t sampleRate, const float *samples, size_t count)
{
    std::string out;
    encodePcm16Wave(sampleRate, samples, count, out);
    return out;
}

// Replaces whatever out held. With a count of 0 samples is never read, so the other overloads pass
// null to get a bare header and then fill in the two sizes.
void WavWriter::encodePcm16Wave(int32_t sampleRate, const float *samples, size_t count, std::string &out)
{
    const auto dataSize = static_cast<uint32_t>(count * 2);
    out.clear();
    _ascii(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of header, plus the samples.
    _u32le(out, dataSize + 36);
    _ascii(out, "WAVE");
    _ascii(out, "fmt ");
    _u32le(out, 16);
    _u16le(out, 1);
    _u16le(out, 1);
    _u32le(out, static_cast<uint32_t>(sampleRate));
    // Bytes per second: one channel of two bytes per sample. WavReader::duration divides by this
    // value, so it has to agree with the channel count and sample width written around it.
    _u32le(out, static_cast<uint32_t>(sampleRate) * 2);
    _u16le(out, 2);
    _u16le(out, 16);
    _ascii(out, "data");
    _u32le(out, dataSize);

    // Minutes of audio per chunk: fill the buffer in place rather than appending byte by byte.
    out.resize(44 + size_t(dataSize));
    // Taken after the resize, which may move the buffer.
    auto *p = reinterpret_cast<unsigned char *>(out.data() + 44);
    for (size_t i = 0; i < count; ++i) {
        // Through uint16_t, so a negative sample splits into its two's complement bytes: -2 is
        // written as fe ff.
        const auto value = static_cast<uint16_t>(toPcm16(samples[i]));
        *p++ = static_cast<unsigned char>(value & 0xff);
        *p++ = static_cast<unsigned char>(value >> 8);
    }
}

bool WavWriter::writePcm16Wave(const std::string &path, int32_t sampleRate, const float *samples, size_t count,
                               WholeFile::Lifetime lifetime)
{
    try {
        // The buffer stays between calls: the worker writes one chunk after another, and touching
        // megabytes of fresh memory each time costs more than the conversion itself.
        thread_local std::string bytes;
        encodePcm16Wave(sampleRate, samples, count, bytes);
        return WholeFile::write(path, { bytes }, lifetime);
    } catch (...) {
        // Running out of memory for the buffer also ends here, so callers have only the false to
        // handle.
        return false;
    }
}

bool WavWriter::writePcm16Wave(const std::string &path, int32_t sampleRate, const int16_t *samples, size_t count,
                               WholeFile::Lifetime lifetime)
{
    try {
        // Each thread has its own buffer, so calls on different threads do not disturb each other.
        thread_local std::string bytes;
        // The header of the float form, then the samples as they are.
        encodePcm16Wave(sampleRate, nullptr, 0, bytes);
        // The header was made for no samples, so its sizes stand at 36 and 0. For 1000 samples
        // dataSize is 2000: offset 4 gets 2036 and offset 40 gets 2000. Both offsets depend on the
        // 44-byte layout of encodePcm16Wave.
        const uint32_t dataSize = static_cast<uint32_t>(count * 2);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes[4 + shift / 8] = static_cast<char>(((dataSize + 36) >> shift) & 0xff);
            bytes[40 + shift / 8] = static_cast<char>((dataSize >> shift) & 0xff);
        }
        // Keeps the patched header in front and makes room for the samples behind it.
        bytes.resize(44 + size_t(dataSize));
        auto *p = reinterpret_cast<unsigned char *>(bytes.data() + 44);
        for (size_t i = 0; i < count; ++i) {
            const auto value = static_cast<uint16_t>(samples[i]);
            *p++ = static_cast<unsigned char>(value & 0xff);
            *p++ = static_cast<unsigned char>(value >> 8);
        }
        return WholeFile::write(path, { bytes }, lifetime);
    } catch (...) {
        return false;
    }
}

bool WavWriter::writePcm16Wave(const std::string &path, int32_t sampleRate, std::string_view pcm16,
                               WholeFile::Lifetime lifetime)
{
    try {
        std::string header;
        encodePcm16Wave(sampleRate, nullptr, 0, header);
        // The view already counts bytes, so the size is not doubled as it is for a sample count.
        const auto dataSize = static_cast<uint32_t>(pcm16.size());
        for (int shift = 0; shift < 32; shift += 8) {
            header[4 + shift / 8] = static_cast<char>(((dataSize + 36) >> shift) & 0xff);
            header[40 + shift / 8] = static_cast<char>((dataSize >> shift) & 0xff);
        }
        // Header and samples are handed over as two pieces, which saves copying the audio into one
        // buffer first.
        return WholeFile::write(path, { header, pcm16 }, lifetime);
    } catch (...) {
        return false;
    }
}
