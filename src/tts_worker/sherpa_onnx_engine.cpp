// SPDX-License-Identifier: GPL-3.0-or-later
#include "sherpa_onnx_engine.h"

#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

// Binds a handful of C functions from a speech library opened at run time and uses them to turn
// text into float samples. One table of function pointers, shared by the whole process, starts out
// null and is filled by loadRuntime(); the engine's constructor, destructor and generate() all
// call through it, so loading has to come first. Each engine object owns one handle from its
// constructor to its destructor. Both forms of generate() end in the callback one, which lends out
// the library's buffer for the length of the call.
SherpaOnnx::Api &api()
{
    static SherpaOnnx::Api instance;
    return instance;
}

// Throws on a missing symbol instead of returning null. The cast is unchecked: Fn has to match the
// C signature exported under that name.
template<typename Fn> Fn resolve(void *library, const char *name)
{
    void *symbol = ::dlsym(library, name);
    if (!symbol)
        throw std::runtime_error(std::string("The speech runtime lacks ") + name);
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

void SherpaOnnxEngine::loadRuntime(const std::string &libraryPath)
{
    // A later call returns here without looking at its path, so the first library loaded stays in
    // use.
    if (isRuntimeLoaded())
        return;
    // The library is never unloaded: the runtime keeps global state for the life of the process.
    void *library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() clears its message once read, hence the single call; if it has none, the path
        // takes its place.
        const char *reason = ::dlerror();
        throw std::runtime_error("Failed to load the speech runtime: " + std::string(reason ? reason : libraryPath));
    }
    // Filled locally and published only after the last lookup: a missing symbol throws first, so
    // isRuntimeLoaded() stays false and loading can be tried again.
    SherpaOnnx::Api loaded;
    loaded.createOfflineTts = resolve<SherpaOnnx::CreateOfflineTtsFn>(library, "SherpaOnnxCreateOfflineTts");
    loaded.generateWithConfig
        = resolve<SherpaOnnx::GenerateWithConfigFn>(library, "SherpaOnnxOfflineTtsGenerateWithConfig");
    loaded.destroyGeneratedAudio
        = resolve<SherpaOnnx::DestroyGeneratedAudioFn>(library, "SherpaOnnxDestroyOfflineTtsGeneratedAudio");
    loaded.destroyOfflineTts = resolve<SherpaOnnx::DestroyOfflineTtsFn>(library, "SherpaOnnxDestroyOfflineTts");
    api() = loaded;
}

bool SherpaOnnxEngine::isRuntimeLoaded()
{
    return api().createOfflineTts != nullptr;
}

SherpaOnnxEngine::SherpaOnnxEngine(const std::string &modelPath, const std::string &tokensPath,
                                   const std::string &dataDir)
{
    if (!isRuntimeLoaded())
        throw std::runtime_error("The speech runtime is not loaded");

    SherpaOnnx::OfflineTtsConfig config;
    std::memset(&config, 0, sizeof config);
    // The config borrows these characters; the argument strings outlive the create call below.
    config.model.vits.model = modelPath.c_str();
    config.model.vits.lexicon = "";
    config.model.vits.tokens = tokensPath.c_str();
    config.model.vits.dataDir = dataDir.c_str();
    config.model.vits.noiseScale = 0.667f;
    config.model.vits.noiseScaleW = 0.8f;
    config.model.vits.lengthScale = 1.0f;
    config.model.vits.dictDir = nullptr;
    config.model.numThreads = 1;
    config.model.debug = 0;
    config.model.provider = "cpu";
    config.ruleFsts = "";
    config.maxNumSentences = 1;
    config.ruleFars = "";
    config.silenceScale = 0.2f;

    _tts = api().createOfflineTts(&config);
    if (!_tts)
        throw std::runtime_error("Failed to create offline tts. Please check your config");
}

SherpaOnnxEngine::~SherpaOnnxEngine()
{
    if (_tts)
        api().destroyOfflineTts(_tts);
}

SherpaOnnxEngine::Audio SherpaOnnxEngine::generate(const std::string &text, float speed) const
{
    Audio audio;
    // Copied inside the callback, because the buffer is gone once the inner call returns.
    generate(text, speed, [&audio](const float *samples, size_t count, int32_t sampleRate) {
        audio.samples.assign(samples, samples + count);
        audio.sampleRate = sampleRate;
    });
    return audio;
}

void SherpaOnnxEngine::generate(const std::string &text, float speed,
                                const std::function<void(const float *, size_t, int32_t)> &use) const
{
    SherpaOnnx::GenerationConfig config;
    std::memset(&config, 0, sizeof config);
    config.silenceScale = 0.2f;
    config.speed = speed;
    config.sid = 0;
    config.referenceAudio = nullptr;
    config.referenceAudioLen = 0;
    config.referenceSampleRate = 0;
    config.referenceText = nullptr;
    config.numSteps = 5;
    config.extra = nullptr;

    const SherpaOnnx::GeneratedAudio *generated
        = api().generateWithConfig(_tts, text.c_str(), &config, nullptr, nullptr);
    if (!generated) {
        // The callback runs on this path too, so the caller hears of missing audio as a null
        // pointer with zeros.
        use(nullptr, 0, 0);
        return;
    }
    // Released even when use() throws.
    std::unique_ptr<const SherpaOnnx::GeneratedAudio, SherpaOnnx::DestroyGeneratedAudioFn> owned(
        generated, api().destroyGeneratedAudio);
    // The sign is tested before the cast: an n of -1 would otherwise become a huge size_t.
    const size_t count = generated->samples && generated->n > 0 ? static_cast<size_t>(generated->n) : 0;
    use(generated->samples, count, generated->sampleRate);
}
