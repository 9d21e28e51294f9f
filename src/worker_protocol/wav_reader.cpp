// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_reader.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace {

uint32_t u32le(const char *p)
{
    // Unsigned bytes, so that values from 0x80 up do not carry a sign into the higher bits.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

uint16_t u16le(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
}

} // namespace

// Walks the chunks from offset 12 until it meets "data". In a file from WavWriter, "fmt " is at 12
// with 16 bytes, so "data" is at 12 + 8 + 16 = 36 and the samples begin at 44.
std::optional<WavReader::Format> WavReader::readFormat(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // The chunks before "data" fit in the first few kilobytes of any file this program writes.
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(file.gcount()));
    // A file shorter than the buffer leaves the stream in a failed state, in which the seek to the
    // end would do nothing.
    file.clear();
    file.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which must not become a huge unsigned size.
    const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(file.tellg(), 0));

    const std::string_view view(head);
    if (view.size() < 12 || view.substr(0, 4) != "RIFF" || view.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<Format> format;
    // A 64-bit position, so adding a chunk size near the 32-bit limit cannot wrap round and loop.
    for (uint64_t at = 12; at + 8 <= view.size();) {
        const std::string_view id = view.substr(at, 4);
        const uint32_t size = u32le(head.data() + at + 4);
        if (id == "fmt " && at + 8 + 16 <= view.size()) {
            const char *fmt = head.data() + at + 8;
            format = Format { static_cast<int32_t>(u32le(fmt + 4)), static_cast<int16_t>(u16le(fmt + 2)),
                              static_cast<int16_t>(u16le(fmt + 14)), u32le(fmt + 8), 0 };
        }
        if (id == "data") {
            // duration divides by byteRate, so a zero is turned away here.
            if (!format || format->byteRate == 0)
                return std::nullopt;
            // With a header promising 1000 bytes and 600 present, dataBytes is 600 and complete is
            // false.
            const uint64_t available = fileSize > at + 8 ? fileSize - (at + 8) : 0;
            format->dataBytes = std::min<uint64_t>(size, available);
            format->dataOffset = at + 8;
            format->complete = available >= size;
            return format;
        }
        // Chunks start at even offsets: one of odd size is followed by a padding byte its size
        // leaves out.
        at += 8 + uint64_t(size) + (size % 2);
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> WavReader::duration(const std::string &path)
{
    const auto format = readFormat(path);
    if (!format)
        return std::nullopt;
    // Bytes times 1000 before dividing, to keep the milliseconds: 66150 bytes at 44100 a second
    // give 1500.
    return std::chrono::milliseconds(static_cast<int64_t>(format->dataBytes * 1000 / format->byteRate));
}

std::optional<WavReader::Pcm16Audio> WavReader::readPcm16Mono(const std::string &path)
{
    const auto format = readFormat(path);
    if (!format || !format->complete || format->channels != 1 || format->bitsPerSample != 16)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file.seekg(static_cast<std::streamoff>(format->dataOffset)))
        return std::nullopt;
    Pcm16Audio audio { format->sampleRate, std::string(format->dataBytes, '\0') };
    file.read(audio.samples.data(), static_cast<std::streamsize>(audio.samples.size()));
    // The file can have changed since readFormat measured it, so the count is checked again.
    if (static_cast<uint64_t>(file.gcount()) != format->dataBytes)
        return std::nullopt;
    return audio;
}
