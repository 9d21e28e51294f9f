// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/word_times.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A voice of espeak-ng (Debian's libespeak-ng), for the synthesis worker: the built-in voices of
// every language other than English. It speaks 22.05 kHz mono and reports where each word starts,
// from which the end of each token of the text is derived. espeak-ng keeps one voice in global
// state, so the worker holds at most one instance at a time. One thread.
class EspeakEngine
{
public:
    // voiceName is espeak-ng's own name of the voice ("gmw/de", "roa/fr"); dataDir its espeak-ng-data
    // folder, or empty for the system's. Throws std::runtime_error when either cannot be loaded.
    EspeakEngine(const std::string &voiceName, const std::string &dataDir);

    // Hands the samples and the word times to use() before they are released; count is 0 when the
    // text gave no audio.
    void generate(const std::string &text, float speed,
                  const std::function<void(const int16_t *samples, size_t count, int32_t sampleRate,
                                           const std::vector<WordTimes::Word> &words)> &use) const;

    // The words of text, one per whitespace-separated token, with the end of each from the start
    // times espeak-ng reported: a token ends where the next spoken one starts, the last where the
    // audio ends; a token nothing was spoken for ends with the one before it. wordStarts pairs a
    // code point offset of text (from 0) with a time in milliseconds. Pure, for tests.
    static std::vector<WordTimes::Word>
    tokenEnds(const std::string &text, const std::vector<std::pair<int64_t, int64_t>> &wordStarts, int64_t durationMs);

private:
    int32_t _sampleRate = 0;
};
