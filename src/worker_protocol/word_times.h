// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/whole_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// When each word of a synthesised chunk ends, as the engine reports it, kept in a small text file
// beside the chunk's WAV file ("chunk_3_1.0x_voice.wav" → "chunk_3_1.0x_voice.words") so that a
// replay from the cache highlights as exactly as the first play. The worker writes it, the program
// reads it. Plain C++ with no Qt. Any thread.
//
// The file is UTF-8, one line per token of the text read: the end in milliseconds from the start of
// the audio, a tab, and the token as the engine saw it (punctuation may be stripped).
namespace WordTimes {

struct Word
{
    std::string text;
    int64_t endMs = 0;
    friend bool operator==(const Word &, const Word &) = default;
};

std::string encode(const std::vector<Word> &words);
// Nothing when the bytes are not such a file (a line without a tab, a time that is no number,
// times that go backwards).
std::optional<std::vector<Word>> decode(const std::string &bytes);

// The file that belongs beside a WAV file.
std::string pathFor(const std::string &wavPath);

// Written whole or not at all (WholeFile). False on any failure.
bool write(const std::string &path, const std::vector<Word> &words,
           WholeFile::Lifetime lifetime = WholeFile::Lifetime::kept);
// Nothing when the file is missing or not a word-times file.
std::optional<std::vector<Word>> read(const std::string &path);

} // namespace WordTimes
