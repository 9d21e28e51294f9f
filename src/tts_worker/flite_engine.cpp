// SPDX-License-Identifier: GPL-3.0-or-later
#include "flite_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

extern "C" {
#include <flite/flite.h>

cst_voice *register_cmu_us_rms(const char *voxdir);
cst_voice *register_cmu_us_slt(const char *voxdir);
cst_voice *register_cmu_us_awb(const char *voxdir);
cst_voice *register_cmu_us_kal16(const char *voxdir);
}

#include <flite/cst_lexicon.h>

namespace {

using Register = cst_voice *(*)(const char *);

const std::map<std::string, Register> &registrations()
{
    static const std::map<std::string, Register> table {
        { "cmu_us_rms", register_cmu_us_rms },
        { "cmu_us_slt", register_cmu_us_slt },
        { "cmu_us_awb", register_cmu_us_awb },
        { "cmu_us_kal16", register_cmu_us_kal16 },
    };
    return table;
}

// Flite keeps its voices for the life of the process; each is registered once, on first use.
cst_voice *voiceNamed(const std::string &name)
{
    static const bool initialized = [] {
        flite_init();
        return true;
    }();
    (void)initialized;
    static std::map<std::string, cst_voice *> registered;
    if (const auto found = registered.find(name); found != registered.end())
        return found->second;
    const auto registration = registrations().find(name);
    if (registration == registrations().end())
        throw std::runtime_error("no built-in voice named " + name);
    cst_voice *voice = registration->second(nullptr);
    if (!voice)
        throw std::runtime_error("the built-in voice " + name + " could not be loaded");
    registered.emplace(name, voice);
    return voice;
}

// The end of a token's last spoken segment, or -1 for a token that is not spoken (a dash on its
// own). Times are the segment ends Flite computed after duration_stretch, so they match the audio.
double tokenEnd(cst_item *token)
{
    for (cst_item *word = item_last_daughter(token); word; word = item_prev(word)) {
        cst_item *syllables = item_as(word, "SylStructure");
        cst_item *syllable = syllables ? item_last_daughter(syllables) : nullptr;
        cst_item *segment = syllable ? item_last_daughter(syllable) : nullptr;
        if (segment)
            return item_feat_float(segment, "end");
    }
    return -1.0;
}

} // namespace

std::vector<std::string> FliteEngine::teach(const TtsWorkerProtocol::Lexicon &lexicon)
{
    // The voices share one lexicon; what it has been taught stays taught.
    static std::set<std::string> taught;
    std::vector<std::string> refused;
    const cst_lexicon *lex = val_lexicon(feat_val(_voice->features, "lexicon"));
    std::string addenda;
    for (const auto &word : lexicon) {
        if (taught.count(word.word))
            continue;
        // Flite drops a phone it does not know with a word on stdout; such an entry would say
        // something else than asked, so it is not taught at all.
        std::istringstream phones(word.cmu);
        std::string phone;
        bool known = !word.cmu.empty() && !word.word.empty();
        while (known && phones >> phone) {
            bool found = false;
            for (int i = 0; lex && lex->phone_table && lex->phone_table[i]; ++i)
                found = found || phone == lex->phone_table[i];
            known = found;
        }
        if (!known) {
            refused.push_back(word.word);
            continue;
        }
        addenda += word.word + " : " + word.cmu + "\n";
        taught.insert(word.word);
    }
    if (addenda.empty())
        return refused;

    // Flite reads addenda from a file only.
    const char *folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/quillwave-lexicon-XXXXXX";
    const int fd = ::mkstemp(path.data());
    bool written = fd >= 0 && ::write(fd, addenda.data(), addenda.size()) == static_cast<ssize_t>(addenda.size());
    if (fd >= 0)
        ::close(fd);
    if (written)
        written = flite_voice_add_lex_addenda(_voice, path.c_str()) == 0;
    if (fd >= 0)
        ::unlink(path.c_str());
    if (!written)
        throw std::runtime_error("the pronunciations could not be given to the built-in voice");
    return refused;
}

const std::vector<std::string> &FliteEngine::voiceNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto &[name, registration] : registrations())
            out.push_back(name);
        return out;
    }();
    return names;
}

FliteEngine::FliteEngine(const std::string &voiceName)
    : _voice(voiceNamed(voiceName))
{
}

void FliteEngine::generate(
    const std::string &text, float speed,
    const std::function<void(const int16_t *, size_t, int32_t, const std::vector<WordTimes::Word> &)> &use) const
{
    // Speed is a rate: a stretch of 1/speed shortens every segment alike.
    feat_set_float(_voice->features, "duration_stretch", speed > 0 ? 1.0f / speed : 1.0f);
    std::unique_ptr<cst_utterance, void (*)(cst_utterance *)> utterance(flite_synth_text(text.c_str(), _voice),
                                                                        delete_utterance);
    const cst_wave *wave = utterance ? utt_wave(utterance.get()) : nullptr;
    if (!wave || wave->num_samples <= 0 || wave->num_channels != 1) {
        use(nullptr, 0, 0, {});
        return;
    }

    std::vector<WordTimes::Word> words;
    int64_t lastEnd = 0;
    const cst_relation *tokens = utt_relation(utterance.get(), "Token");
    for (cst_item *token = tokens ? relation_head(const_cast<cst_relation *>(tokens)) : nullptr; token;
         token = item_next(token)) {
        const double end = tokenEnd(token);
        // A token with no spoken word ends where the one before it did.
        if (end >= 0)
            lastEnd = std::max<int64_t>(lastEnd, std::llround(end * 1000.0));
        words.push_back({ item_feat_string(token, "name"), lastEnd });
    }
    use(wave->samples, static_cast<size_t>(wave->num_samples), wave->sample_rate, words);
}
