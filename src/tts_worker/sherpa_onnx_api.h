// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Our own declarations of the parts of the sherpa-onnx 1.13.2 C interface the worker uses. The
// runtime ships without a header, so the layouts are pinned here and checked below; a runtime of
// another version must be checked again before the version is changed.
namespace SherpaOnnx {

// The field order and types are the binary interface, so a field moved or resized here makes the
// runtime read the wrong bytes. The members have no default values: a config must be zeroed by
// whoever declares it.
struct OfflineTtsVitsModelConfig
{
    const char *model;
    const char *lexicon;
    const char *tokens;
    const char *dataDir;
    float noiseScale;
    float noiseScaleW;
    float lengthScale;
    // The three floats end at byte 44; four bytes of padding put this pointer at 48.
    const char *dictDir;
};

// Model kinds the program does not use: present in the layout, always zero.
template<size_t Size> struct alignas(8) UnusedModelConfig
{
    // The 8-byte alignment stands in for that of the pointers in the real structs. Size has to be
    // a multiple of 8, or the compiler rounds the struct up and shifts what follows.
    unsigned char bytes[Size];
};

// The model configs are embedded by value, not pointed to, so a wrong size for one moves every
// member after it.
struct OfflineTtsModelConfig
{
    OfflineTtsVitsModelConfig vits;
    int32_t numThreads;
    int32_t debug;
    const char *provider;
    UnusedModelConfig<56> matcha;
    UnusedModelConfig<64> kokoro;
    UnusedModelConfig<40> kitten;
    UnusedModelConfig<64> zipvoice;
    UnusedModelConfig<64> pocket;
    UnusedModelConfig<56> supertonic;
};

struct OfflineTtsConfig
{
    OfflineTtsModelConfig model;
    const char *ruleFsts;
    // Followed by four bytes of padding, since the next pointer needs an offset divisible by 8.
    int32_t maxNumSentences;
    const char *ruleFars;
    float silenceScale;
};

// Passed with each generate call, while OfflineTtsConfig is passed once, when the engine is
// created.
struct GenerationConfig
{
    float silenceScale;
    float speed;
    int32_t sid;
    const float *referenceAudio;
    int32_t referenceAudioLen;
    int32_t referenceSampleRate;
    const char *referenceText;
    int32_t numSteps;
    const char *extra;
};

// Samples are floats here, unlike the 16-bit ones of the built-in engines. The runtime allocates
// this struct, so it goes back through DestroyGeneratedAudioFn, not delete or free.
struct GeneratedAudio
{
    const float *samples;
    int32_t n;
    int32_t sampleRate;
};

// Left incomplete on purpose of use: it is handled only by pointer, from CreateOfflineTtsFn to
// DestroyOfflineTtsFn.
struct OfflineTts;

using ProgressCallback = int32_t (*)(const float *samples, int32_t n, float progress, void *arg);

using CreateOfflineTtsFn = const OfflineTts *(*)(const OfflineTtsConfig *config);
using GenerateWithConfigFn
    = const GeneratedAudio *(*)(const OfflineTts *tts, const char *text, const GenerationConfig *config,
                                ProgressCallback callback, void *arg);
using DestroyGeneratedAudioFn = void (*)(const GeneratedAudio *audio);
using DestroyOfflineTtsFn = void (*)(const OfflineTts *tts);

static_assert(sizeof(void *) == 8, "the pinned layouts are those of x86-64");
// Four pointers (32), three floats (12), padding (4) and a pointer (8) make 56.
static_assert(sizeof(OfflineTtsVitsModelConfig) == 56);
// The offsets are checked besides the size because two swapped members of equal size would leave
// the total unchanged.
static_assert(offsetof(OfflineTtsVitsModelConfig, model) == 0);
static_assert(offsetof(OfflineTtsVitsModelConfig, lexicon) == 8);
static_assert(offsetof(OfflineTtsVitsModelConfig, tokens) == 16);
static_assert(offsetof(OfflineTtsVitsModelConfig, dataDir) == 24);
static_assert(offsetof(OfflineTtsVitsModelConfig, noiseScale) == 32);
static_assert(offsetof(OfflineTtsVitsModelConfig, noiseScaleW) == 36);
static_assert(offsetof(OfflineTtsVitsModelConfig, lengthScale) == 40);
static_assert(offsetof(OfflineTtsVitsModelConfig, dictDir) == 48);

static_assert(sizeof(OfflineTtsModelConfig) == 416);
static_assert(offsetof(OfflineTtsModelConfig, vits) == 0);
static_assert(offsetof(OfflineTtsModelConfig, numThreads) == 56);
static_assert(offsetof(OfflineTtsModelConfig, debug) == 60);
static_assert(offsetof(OfflineTtsModelConfig, provider) == 64);
// Each offset from here on is the previous one plus that block's size: 72 + 56 = 128, 128 + 64 =
// 192, up to 360 + 56 = 416, the whole struct.
static_assert(offsetof(OfflineTtsModelConfig, matcha) == 72);
static_assert(offsetof(OfflineTtsModelConfig, kokoro) == 128);
static_assert(offsetof(OfflineTtsModelConfig, kitten) == 192);
static_assert(offsetof(OfflineTtsModelConfig, zipvoice) == 232);
static_assert(offsetof(OfflineTtsModelConfig, pocket) == 296);
static_assert(offsetof(OfflineTtsModelConfig, supertonic) == 360);

// The last float ends at 444 and the struct is padded to 448, a multiple of its 8-byte alignment.
static_assert(sizeof(OfflineTtsConfig) == 448);
static_assert(offsetof(OfflineTtsConfig, model) == 0);
static_assert(offsetof(OfflineTtsConfig, ruleFsts) == 416);
static_assert(offsetof(OfflineTtsConfig, maxNumSentences) == 424);
static_assert(offsetof(OfflineTtsConfig, ruleFars) == 432);
static_assert(offsetof(OfflineTtsConfig, silenceScale) == 440);

static_assert(sizeof(GenerationConfig) == 56);
static_assert(offsetof(GenerationConfig, silenceScale) == 0);
static_assert(offsetof(GenerationConfig, speed) == 4);
static_assert(offsetof(GenerationConfig, sid) == 8);
// sid ends at 12, so four bytes of padding come before this pointer.
static_assert(offsetof(GenerationConfig, referenceAudio) == 16);
static_assert(offsetof(GenerationConfig, referenceAudioLen) == 24);
static_assert(offsetof(GenerationConfig, referenceSampleRate) == 28);
static_assert(offsetof(GenerationConfig, referenceText) == 32);
static_assert(offsetof(GenerationConfig, numSteps) == 40);
static_assert(offsetof(GenerationConfig, extra) == 48);

static_assert(sizeof(GeneratedAudio) == 16);
static_assert(offsetof(GeneratedAudio, samples) == 0);
static_assert(offsetof(GeneratedAudio, n) == 8);
static_assert(offsetof(GeneratedAudio, sampleRate) == 12);

// The four entry points, resolved once per process from the runtime library.
struct Api
{
    // Null until resolved. C symbols carry no parameter types, so a signature that differs from
    // the runtime's would not be noticed when the name is looked up.
    CreateOfflineTtsFn createOfflineTts = nullptr;
    GenerateWithConfigFn generateWithConfig = nullptr;
    DestroyGeneratedAudioFn destroyGeneratedAudio = nullptr;
    DestroyOfflineTtsFn destroyOfflineTts = nullptr;
};

} // namespace SherpaOnnx
