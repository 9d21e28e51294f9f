// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "worker_protocol/tts_worker_protocol.h"
#include "worker_protocol/word_times.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct cst_voice_struct;

// One of the English voices compiled into Flite (Debian's libflite1), for the synthesis worker. It
// speaks 16 kHz mono and reports when each word ends. One thread.
class FliteEngine
{
public:
    // The voice names this build knows: "cmu_us_rms", "cmu_us_slt", "cmu_us_awb", "cmu_us_kal16".
    static const std::vector<std::string> &voiceNames();

    // Throws std::runtime_error for a name not in voiceNames().
    explicit FliteEngine(const std::string &voiceName);

    // Teaches the voice the made-up words of phoneme entries (their CMU phones), through Flite's
    // lexicon addenda; a word whose phones the lexicon does not know is not added. Returns the
    // words that were not, which the text must say otherwise. A word keeps its phones for the life
    // of the process (its name is made from them), so each is added once.
    std::vector<std::string> teach(const TtsWorkerProtocol::Lexicon &lexicon);

    // Hands the samples and the word times to use() before they are released; count is 0 when the
    // text gave no audio.
    void generate(const std::string &text, float speed,
                  const std::function<void(const int16_t *samples, size_t count, int32_t sampleRate,
                                           const std::vector<WordTimes::Word> &words)> &use) const;

private:
    cst_voice_struct *_voice = nullptr;
};
