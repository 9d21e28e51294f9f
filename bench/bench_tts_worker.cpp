// SPDX-License-Identifier: GPL-3.0-or-later
// What the worker process, the message framing and the WAV write add to a synthesis: the wall time of
// SherpaOnnxTtsEngineService::synthesizeChunk for a 2,000-character chunk against a direct in-process
// generate of the same text with the same voice, measured alternately in one run.
#include "bench_folders.h"
#include "platform/asset_store.h"
#include "sherpa_onnx_engine.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/blocking_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString chunkText()
{
    const QString sentences[] = {
        "The old lighthouse keeper climbed the spiral stairs every evening, counting each step aloud. ",
        "Beyond the harbour, fishing boats rocked gently on the grey water, their lanterns flickering. ",
        "She had read the letter three times before she understood what it truly meant for all of them. ",
        "Nobody in the village remembered a winter as long, or a spring that arrived so suddenly. ",
    };
    QString text;
    for (int i = 0; text.size() < 2000; ++i)
        text += sentences[i % 4];
    return text.left(2000).trimmed() + QLatin1Char('.');
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    BenchFolders folders;
    FileAssetStore store(folders);
    VoiceModelAssetService assets(folders, store);
    const VoiceModel voice = assets.defaultVoice();
    const QString text = chunkText();

    SherpaOnnxEngine::loadRuntime(
        QStringLiteral(QUILLWAVE_BENCH_RUNTIME_FOLDER "/libsherpa-onnx-c-api.so").toStdString());
    SherpaOnnxEngine direct(voice.modelPath.toStdString(), voice.tokensPath.toStdString(), voice.dataDir.toStdString());

    DatabaseRepository repository(folders.databasesFolder());
    CacheManager cache(repository, folders);
    SherpaOnnxTtsEngineService service(cache, folders);
    blocking::wait(service.initialize(voice));

    // One of each first, so that neither side pays for a cold start.
    direct.generate(text.toStdString(), 1.0f);
    blocking::wait(service.synthesizeChunk(-1, 1, text, voice.id, 1.0));

    std::vector<double> directMs, workerMs;
    size_t samples = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        direct.generate(text.toStdString(), 1.0f,
                        [&samples](const float *, size_t count, int32_t) { samples = count; });
        directMs.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        // A new chunk index each round: a real synthesis, never a cache hit.
        blocking::wait(service.synthesizeChunk(round, 1, text, voice.id, 1.0));
        workerMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double d = median(directMs), w = median(workerMs);
    const double overhead = w - d;
    const double allowed = std::max(0.05 * d, 20.0);
    std::printf("chunk: %lld characters, %zu samples (%.1f s of audio), %d rounds, medians\n",
                static_cast<long long>(text.size()), samples, samples / 22050.0, rounds);
    std::printf("direct in-process generate : %8.1f ms\n", d);
    std::printf("synthesizeChunk via worker : %8.1f ms\n", w);
    std::printf("overhead                   : %8.1f ms (%.1f %%); goal at most %.1f ms -> %s\n", overhead,
                100.0 * overhead / d, allowed, overhead <= allowed ? "met" : "MISSED");
    return 0;
}
