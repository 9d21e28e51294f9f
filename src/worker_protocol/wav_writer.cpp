// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

void _u16le(std::string &out, uint16_t value)
{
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

void WavWriter::encodePcm16Wave(int32_t sampleRate, const float *samples, size_t count, std::string &out)
{
    const auto dataSize = static_cast<uint32_t>(count * 2);
    out.clear();
    _ascii(out, "RIFF");
    _u32le(out, dataSize + 36);
    _ascii(out, "WAVE");
    _ascii(out, "fmt ");
    _u32le(out, 16);
    _u16le(out, 1);
    _u16le(out, 1);
    _u32le(out, static_cast<uint32_t>(sampleRate));
    _u32le(out, static_cast<uint32_t>(sampleRate) * 2);
    _u16le(out, 2);
    _u16le(out, 16);
    _ascii(out, "data");
    _u32le(out, dataSize);

    // Minutes of audio per chunk: fill the buffer in place rather than appending byte by byte.
    out.resize(44 + size_t(dataSize));
    auto *p = reinterpret_cast<unsigned char *>(out.data() + 44);
    for (size_t i = 0; i < count; ++i) {
        const auto value = static_cast<uint16_t>(toPcm16(samples[i]));
        *p++ = static_cast<unsigned char>(value & 0xff);
        *p++ = static_cast<unsigned char>(value >> 8);
    }
}

namespace {

// Written beside the target and renamed over it once complete: a write cut short (a full disk, the
// worker killed at its time limit) must not leave a truncated file where the audio cache would
// later find it and play it as the chunk.
bool writeWhole(const std::string &path, const std::string &bytes)
{
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(partial.c_str());
    return ok;
}

} // namespace

bool WavWriter::writePcm16Wave(const std::string &path, int32_t sampleRate, const float *samples, size_t count)
{
    try {
        // The buffer stays between calls: the worker writes one chunk after another, and touching
        // megabytes of fresh memory each time costs more than the conversion itself.
        thread_local std::string bytes;
        encodePcm16Wave(sampleRate, samples, count, bytes);
        return writeWhole(path, bytes);
    } catch (...) {
        return false;
    }
}

bool WavWriter::writePcm16Wave(const std::string &path, int32_t sampleRate, const int16_t *samples, size_t count)
{
    try {
        thread_local std::string bytes;
        // The header of the float form, then the samples as they are.
        encodePcm16Wave(sampleRate, nullptr, 0, bytes);
        const uint32_t dataSize = static_cast<uint32_t>(count * 2);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes[4 + shift / 8] = static_cast<char>(((dataSize + 36) >> shift) & 0xff);
            bytes[40 + shift / 8] = static_cast<char>((dataSize >> shift) & 0xff);
        }
        bytes.resize(44 + size_t(dataSize));
        auto *p = reinterpret_cast<unsigned char *>(bytes.data() + 44);
        for (size_t i = 0; i < count; ++i) {
            const auto value = static_cast<uint16_t>(samples[i]);
            *p++ = static_cast<unsigned char>(value & 0xff);
            *p++ = static_cast<unsigned char>(value >> 8);
        }
        return writeWhole(path, bytes);
    } catch (...) {
        return false;
    }
}
