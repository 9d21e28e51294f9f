// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/whole_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The WAV files of the audio cache: RIFF/WAVE, 44-byte header, 16-bit signed little-endian PCM, mono.
// Plain C++ with no Qt, because the synthesis worker writes them and the tests check them byte for
// byte. Any thread.
namespace WavWriter {

// The whole file in memory: header followed by one 16-bit value per sample.
std::string encodePcm16Wave(int32_t sampleRate, const float *samples, size_t count);
// The same into a buffer that keeps its capacity between calls.
void encodePcm16Wave(int32_t sampleRate, const float *samples, size_t count, std::string &out);

// Writes the file whole or not at all (WholeFile), replacing any existing one. False on any failure.
bool writePcm16Wave(const std::string &path, int32_t sampleRate, const float *samples, size_t count,
                    WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept);
// The same for samples that are 16-bit already (the built-in voices make them so).
bool writePcm16Wave(const std::string &path, int32_t sampleRate, const int16_t *samples, size_t count,
                    WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept);
// The same for samples already in the file's byte order (16-bit little-endian), as WavReader reads them.
bool writePcm16Wave(const std::string &path, int32_t sampleRate, std::string_view pcm16,
                    WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept);

} // namespace WavWriter
