// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sherpa_onnx_api.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// One sherpa-onnx offline TTS engine with a Piper VITS voice, over the runtime library loaded with
// dlopen. Used by the synthesis worker (and by the benchmark that compares against it). One thread.
class SherpaOnnxEngine
{
public:
    struct Audio
    {
        std::vector<float> samples;
        int32_t sampleRate = 0;
    };

    // Loads the runtime library once per process; throws std::runtime_error when it cannot.
    static void loadRuntime(const std::string &libraryPath);
    static bool isRuntimeLoaded();

    // Throws std::runtime_error("Failed to create offline tts. Please check your config") when the
    // library returns no engine.
    SherpaOnnxEngine(const std::string &modelPath, const std::string &tokensPath, const std::string &dataDir);
    ~SherpaOnnxEngine();
    SherpaOnnxEngine(const SherpaOnnxEngine &) = delete;
    SherpaOnnxEngine &operator=(const SherpaOnnxEngine &) = delete;

    // No samples and sample rate 0 when the library returns no audio.
    Audio generate(const std::string &text, float speed) const;
    // Hands the generated samples to use() before they are released, saving a copy of minutes of audio.
    void generate(const std::string &text, float speed,
                  const std::function<void(const float *samples, size_t count, int32_t sampleRate)> &use) const;

private:
    const SherpaOnnx::OfflineTts *_tts = nullptr;
};
