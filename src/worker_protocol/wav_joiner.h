// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/word_times.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Joins the parts of a chunk, made one after the other, into the chunk's one WAV file: the samples
// end to end, and the word times of each part moved by the audio before it (kept only when every
// part has them). Plain C++ with no Qt, beside the reader and the writer. Any thread, one at a time.
class WavJoiner
{
public:
    // False when the part is not a whole 16-bit mono file at the rate of the parts before it.
    bool append(const std::string &wavPath);

    // Writes the word times, then the WAV file, each whole or not at all (a full disk cuts nothing
    // short that stays): false when either failed, and then neither is left at wavPath.
    bool write(const std::string &wavPath) const;

private:
    int32_t _sampleRate = 0;
    std::string _samples;
    std::optional<std::vector<WordTimes::Word>> _words = std::vector<WordTimes::Word> {};
};
