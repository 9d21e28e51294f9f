// SPDX-License-Identifier: GPL-3.0-or-later
// Reading aloud with the real libmpv player (null output) and cached chunks (no synthesis while
// measuring): how soon a press of play is confirmed as playing, and how long the silence is between
// the real end of one chunk and the start of the next during the automatic advance. Each is measured
// twice: with files handed over at once (the player and controller alone) and with the real speech
// engine answering from its cache (worker, test voice, audio cache).
#include "bench_document.h"
#include "bench_folders.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "speech/cache_manager.h"
#include "storage/database_repository.h"
#include "playback/playback_controller.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/blocking_wait.h"
#include "support/fake_tts_engine.h"
#include "speech/tts_text_preprocessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
    PlaybackController controller;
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

// From the real end of chunk 0 (the player's "completed") to the next chunk's start, taken at the
// player's "playing" (file open and unpaused) and at its first position past zero (audio coming out,
// seen through the 100 ms position ticks).
void measureGap(benchmark::State &state, Rig &rig)
{
    QElapsedTimer clock;
    clock.start();
    qint64 completedAt = -1, playingAt = -1, firstPositionAt = -1;
    QObject::connect(&rig.player, &AudioPlayer::stateChanged, &rig.player, [&](PlayerState s) {
        if (s.processingState == ProcessingState::completed && completedAt < 0)
            completedAt = clock.nsecsElapsed();
        else if (completedAt >= 0 && playingAt < 0 && s.playing && s.processingState == ProcessingState::ready)
            playingAt = clock.nsecsElapsed();
    });
    QObject::connect(&rig.player, &AudioPlayer::positionChanged, &rig.player, [&](std::chrono::milliseconds p) {
        if (playingAt >= 0 && firstPositionAt < 0 && p > 0ms)
            firstPositionAt = clock.nsecsElapsed();
    });
    double toPlayingTotal = 0, toPositionTotal = 0, worst = 0;
    for (auto _ : state) {
        completedAt = playingAt = firstPositionAt = -1;
        blocking::wait(rig.controller.play(rig.documentId, 0));
        if (!spinUntil([&] { return firstPositionAt >= 0; })) {
            state.SkipWithError("no advance");
            break;
        }
        const double toPlaying = double(playingAt - completedAt) / 1e6;
        toPlayingTotal += toPlaying;
        toPositionTotal += double(firstPositionAt - completedAt) / 1e6;
        worst = std::max(worst, toPlaying);
        state.SetIterationTime(toPlaying / 1000.0);
        blocking::wait(rig.controller.stop());
    }
    state.counters["gap_to_playing_ms"] = toPlayingTotal / double(state.iterations());
    state.counters["worst_gap_to_playing_ms"] = worst;
    state.counters["gap_to_first_position_ms"] = toPositionTotal / double(state.iterations());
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
