// SPDX-License-Identifier: GPL-3.0-or-later
// Reading aloud with the real libmpv player (null output) and cached chunks (no synthesis while
// measuring): how soon a press of play is confirmed as playing, and how long the silence is between
// the end of one chunk and the start of the next during the automatic advance. Each is measured
// twice: with files handed over at once (the player and controller alone) and with the real speech
// engine answering from its cache (worker, test voice, audio cache).
#include "bench_document.h"
#include "bench_folders.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/tts_text_preprocessor.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"
#include "support/fake_tts_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

using namespace std::chrono_literals;

namespace {

bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The real engine with the build's test voice.
struct RealEngine
{
    RealEngine()
        : store(folders)
        , assets(folders, store)
        , repository(folders.databasesFolder() + "/engine")
        , cache(repository, folders)
        , engine(cache, folders)
        , voice(assets.defaultVoice())
    {
    }
    BenchFolders folders;
    FileAssetStore store;
    VoiceModelAssetService assets;
    DatabaseRepository repository;
    CacheManager cache;
    SherpaOnnxTtsEngineService engine;
    VoiceModel voice;
};

// One controller over the real player and a real database; every chunk is in the engine's cache.
struct Rig
{
    Rig(TtsEngine &engine, const VoiceModel &voice, const QStringList &texts)
        : repository(dir.path())
        , player(QStringLiteral("null"))
        , handler(player)
        , controller(handler, player, repository, voice, engine, &session)
    {
        documentId = blocking::wait(storeBenchDocument(repository, texts));
        controller.setVoiceModel(voice);
        blocking::wait(engine.initialize(voice));
        for (int i = 0; i < texts.size(); ++i)
            blocking::wait(
                engine.synthesizeChunk(i, documentId, TtsTextPreprocessor::process(texts[i]), voice.id, 1.0));
    }

    QTemporaryDir dir;
    DatabaseRepository repository;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    AudioSession session;
    ReadingSession controller;
    qint64 documentId = 0;
};

const VoiceModel FakeVoice { .id = "en_US-amy-medium" };
const QStringList Paragraphs { "The old lighthouse keeper climbed the spiral stairs every evening.",
                               "Beyond the harbour, fishing boats rocked gently on the grey water." };

void measureStart(benchmark::State &state, Rig &rig)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Completes when the player has reported playing.
        blocking::wait(rig.controller.play(rig.documentId, 0));
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (rig.controller.currentState().status != PlaybackStatus::playing || !rig.player.playing())
            state.SkipWithError("not playing");
        state.SetIterationTime(seconds);
        blocking::wait(rig.controller.stop());
    }
}

// The silence between the end of chunk 0 and the start of chunk 1 during the automatic advance,
// on the player's audio clock: every position the session publishes at wall time t says the
// chunk's audio began at t - position; the earliest such origin is the truest (a position is never
// newer than its tick), and a chunk ends at its origin plus its length. This holds whether the next
// chunk is loaded after the player ran out (files at once) or was queued behind the one playing
// (the real engine), where the player never reports "completed" in between.
void measureGap(benchmark::State &state, Rig &rig)
{
    QElapsedTimer clock;
    clock.start();
    std::map<qint64, double> origin, length;
    QObject::connect(&rig.controller, &ReadingSession::stateChanged, &rig.player, [&](const PlaybackState &s) {
        if (s.status != PlaybackStatus::playing || !s.duration)
            return;
        length[s.currentChunkIndex] = double(s.duration->count());
        if (s.position <= 0ms || s.position >= *s.duration)
            return;
        const double at = double(clock.nsecsElapsed()) / 1e6 - double(s.position.count());
        auto found = origin.find(s.currentChunkIndex);
        if (found == origin.end() || at < found->second)
            origin[s.currentChunkIndex] = at;
    });
    double total = 0, worst = 0;
    for (auto _ : state) {
        origin.clear();
        length.clear();
        blocking::wait(rig.controller.play(rig.documentId, 0));
        // Some positions into chunk 1 for its earliest origin (a short chunk may end first).
        if (!spinUntil([&] {
                const PlaybackState now = rig.controller.currentState();
                return origin.count(1) && (now.status != PlaybackStatus::playing || now.position > 300ms);
            })
            || !origin.count(0) || !origin.count(1)) {
            fprintf(stderr, "no advance: %s, origins %zu\n", qPrintable(rig.controller.currentState().toString()),
                    origin.size());
            state.SkipWithError("no advance");
            break;
        }
        const double gap = std::max(0.0, origin[1] - (origin[0] + length[0]));
        total += gap;
        worst = std::max(worst, gap);
        state.SetIterationTime(gap / 1000.0);
        blocking::wait(rig.controller.stop());
    }
    state.counters["gap_ms"] = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["worst_gap_ms"] = worst;
}

RealEngine &realEngine()
{
    static RealEngine engine;
    return engine;
}

} // namespace

static void BM_StartCachedChunk_FilesAtOnce(benchmark::State &state)
{
    QTemporaryDir cache;
    FakeTtsEngine engine(cache.path(), 2000ms);
    Rig rig(engine, FakeVoice, { Paragraphs[0] });
    measureStart(state, rig);
}
BENCHMARK(BM_StartCachedChunk_FilesAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

static void BM_StartCachedChunk_RealEngine(benchmark::State &state)
{
    Rig rig(realEngine().engine, realEngine().voice, { Paragraphs[0] });
    measureStart(state, rig);
}
BENCHMARK(BM_StartCachedChunk_RealEngine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

static void BM_AdvanceGap_FilesAtOnce(benchmark::State &state)
{
    QTemporaryDir cache;
    FakeTtsEngine engine(cache.path(), 600ms);
    Rig rig(engine, FakeVoice, Paragraphs);
    measureGap(state, rig);
}
BENCHMARK(BM_AdvanceGap_FilesAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

static void BM_AdvanceGap_RealEngine(benchmark::State &state)
{
    Rig rig(realEngine().engine, realEngine().voice, Paragraphs);
    measureGap(state, rig);
}
BENCHMARK(BM_AdvanceGap_RealEngine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
