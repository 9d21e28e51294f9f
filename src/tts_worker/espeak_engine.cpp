// SPDX-License-Identifier: GPL-3.0-or-later
#include "espeak_engine.h"

#include <algorithm>
#include <cmath>
#include <espeak-ng/speak_lib.h>
#include <map>
#include <stdexcept>

namespace {

// espeak-ng is initialised once per process; a voice with another data folder starts it afresh.
std::string initializedDataDir;
// Stays true only after a start that succeeded, so an engine constructed after a failed one tries
// to start espeak-ng again.
bool initialized = false;
int32_t sampleRate = 0;

// What one espeak_Synth call yields. generate() keeps it on its stack and passes its address as
// user data, which comes back to collect() in the events.
struct Collected
{
    std::vector<int16_t> samples;
    std::vector<std::pair<int64_t, int64_t>> wordStarts; // code point offset from 0, milliseconds
};

// espeak-ng calls this repeatedly during one synthesis, so samples and events are appended.
// Returning 0 lets the synthesis go on; 1 would stop it.
int collect(short *wave, int count, espeak_EVENT *events)
{
    if (!events)
        return 0;
    auto *collected = static_cast<Collected *>(events->user_data);
    if (!collected)
        return 0;
    // A call can bring events without audio, so a null wave skips only the samples and the events
    // below are still read.
    if (wave && count > 0)
        collected->samples.insert(collected->samples.end(), wave, wave + count);
    // espeak-ng counts text positions from 1 and tokenEnds() from 0: in "Hallo Welt" the second
    // word is reported at 7 and stored as 6.
    for (const espeak_EVENT *event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        // A word event of no length marks a pause inside a clause, not a word of the text.
        if (event->type == espeakEVENT_WORD && event->length > 0)
            collected->wordStarts.emplace_back(int64_t(event->text_position) - 1, int64_t(event->audio_position));
    }
    return 0;
}

void initialize(const std::string &dataDir)
{
    if (initialized && initializedDataDir == dataDir)
        return;
    if (initialized)
        espeak_Terminate();
    // Cleared before the new start, so that a throw below does not leave the flag claiming a
    // library that was just terminated.
    initialized = false;
    // Synchronous output makes espeak_Synth return only after collect() has received everything,
    // which is why generate() can use a local Collected. Without the DONT_EXIT option, missing
    // data would end the process instead of returning an error.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, dataDir.empty() ? nullptr : dataDir.c_str(),
                                       espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
        throw std::runtime_error("espeak-ng could not start with the data in "
                                 + (dataDir.empty() ? std::string("its default folder") : dataDir));
    espeak_SetSynthCallback(collect);
    initialized = true;
    initializedDataDir = dataDir;
    sampleRate = rate;
}

// Only ASCII whitespace separates tokens, whatever the locale; a no-break space stays inside its
// token.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

EspeakEngine::EspeakEngine(const std::string &voiceName, const std::string &dataDir)
{
    // Must come first: voices are looked up in the data folder loaded here.
    initialize(dataDir);
    if (voiceName.empty() || espeak_SetVoiceByName(voiceName.c_str()) != EE_OK)
        throw std::runtime_error("espeak-ng has no voice named " + voiceName);
    _sampleRate = sampleRate;
}

void EspeakEngine::generate(
    const std::string &text, float speed,
    const std::function<void(const int16_t *, size_t, int32_t, const std::vector<WordTimes::Word> &)> &use) const
{
    // The rate is in words per minute around espeak-ng's normal 175; it speaks 80 to 450.
    const int rate = std::clamp(int(std::lround(175.0 * (speed > 0 ? speed : 1.0))), 80, 450);
    // The final 0 sets an absolute value, so speeds of successive calls do not add up. Speed 2.0
    // gives 350; 3.0 gives 525, held to 450.
    espeak_SetParameter(espeakRATE, rate, 0);
    Collected collected;
    // The size includes the terminating zero.
    const espeak_ERROR status
        = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &collected);
    if (status != EE_OK || collected.samples.empty()) {
        use(nullptr, 0, 0, {});
        return;
    }
    // Mono, so one sample is one step in time: 33075 samples at 22050 Hz are 1500 ms.
    const int64_t durationMs = int64_t(collected.samples.size()) * 1000 / _sampleRate;
    use(collected.samples.data(), collected.samples.size(), _sampleRate,
        tokenEnds(text, collected.wordStarts, durationMs));
}

// Splits the text into tokens, gives each the earliest start reported inside it, then derives ends
// from later starts. For "Hallo - Welt" with starts (0, 0) and (8, 600) and 1100 ms of audio, the
// ends are 600, 600 and 1100.
std::vector<WordTimes::Word> EspeakEngine::tokenEnds(const std::string &text,
                                                     const std::vector<std::pair<int64_t, int64_t>> &wordStarts,
                                                     int64_t durationMs)
{
    struct Token
    {
        std::string text;
        int64_t firstCodePoint = 0;
        int64_t endCodePoint = 0;
        int64_t start = -1; // when its first spoken word starts, -1 when none is
    };
    std::vector<Token> tokens;
    int64_t codePoint = 0;
    // Walks bytes but counts code points, the unit of the reported offsets: in "für uns" the
    // second token starts at byte 5 but code point 4.
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (isSpace(byte)) {
            ++i;
            ++codePoint;
            continue;
        }
        Token token;
        token.firstCodePoint = codePoint;
        while (i < text.size() && !isSpace(static_cast<unsigned char>(text[i]))) {
            token.text += text[i];
            // Continuation bytes belong to the code point before them.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                ++codePoint;
            ++i;
        }
        token.endCodePoint = codePoint;
        tokens.push_back(std::move(token));
    }

    for (const auto &wordStart : wordStarts) {
        const int64_t offset = wordStart.first;
        const int64_t startMs = wordStart.second;
        const auto owner = std::find_if(tokens.begin(), tokens.end(), [offset](const Token &token) {
            return offset >= token.firstCodePoint && offset < token.endCodePoint;
        });
        // Several spoken words can fall in one token, and the earliest sets its start. An offset
        // on whitespace or past the text has no owner and is dropped.
        if (owner != tokens.end() && (owner->start < 0 || startMs < owner->start))
            owner->start = startMs;
    }

    std::vector<WordTimes::Word> words;
    words.reserve(tokens.size());
    // Unspoken tokens before the first spoken one therefore end at 0.
    int64_t lastEnd = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        int64_t end = lastEnd;
        if (tokens[i].start >= 0) {
            end = durationMs;
            for (size_t j = i + 1; j < tokens.size(); ++j) {
                if (tokens[j].start >= 0) {
                    end = tokens[j].start;
                    break;
                }
            }
        }
        // Times never go backwards, whatever order the events came in.
        lastEnd = std::clamp(end, lastEnd, std::max(lastEnd, durationMs));
        words.push_back({ tokens[i].text, lastEnd });
    }
    return words;
}
