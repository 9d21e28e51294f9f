// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Reads back what WavWriter writes: the header of a PCM WAV file. Plain C++ with no Qt, beside the
// writer so that the two agree on the format. Any thread.
namespace WavReader {

struct Format
{
    int32_t sampleRate = 0;
    int16_t channels = 0;
    int16_t bitsPerSample = 0;
    uint32_t byteRate = 0;
    // Of the data chunk, clipped to the bytes the file really holds.
    uint64_t dataBytes = 0;
    // Where the samples begin, and whether the file holds every byte its header promises.
    uint64_t dataOffset = 0;
    bool complete = false;
};

// The samples of a 16-bit mono file, in the file's byte order (little-endian).
struct Pcm16Audio
{
    int32_t sampleRate = 0;
    std::string samples;
};

// The format of the WAV file at path (native encoding), or nothing when it is not a RIFF/WAVE file
// with a "fmt " chunk before its "data" chunk.
std::optional<Format> readFormat(const std::string &path);

// The samples of a complete 16-bit mono PCM file; nothing for any other file, or one cut short.
std::optional<Pcm16Audio> readPcm16Mono(const std::string &path);

// The length of the audio, from the header and the file's size.
std::optional<std::chrono::milliseconds> duration(const std::string &path);

} // namespace WavReader
