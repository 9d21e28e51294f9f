// SPDX-License-Identifier: GPL-3.0-or-later
// Reading aloud with the real libmpv player (null output) and cached chunks (WAV files already on
// disk, so no synthesis): how soon a press of play is confirmed as playing, and how long the silence
// is between the real end of one chunk and the start of the next during the automatic advance.
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "services/audio_handler.h"
#include "services/database_repository.h"
#include "services/playback_controller.h"
#include "support/blocking_wait.h"
#include "support/fake_tts_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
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

// One controller over the real player, a real database and an engine whose files are all cached.
struct Rig
{
    explicit Rig(std::chrono::milliseconds chunkLength, int chunkCount)
        : repository(dir.path())
        , player(QStringLiteral("null"))
        , handler(player)
        , engine(QDir(dir.path()).filePath("audio_cache"), chunkLength)
        , controller(handler, player, repository, VoiceModel { .id = "en_US-amy-medium" }, engine, &session)
    {
        const LocalDateTime now = LocalDateTime::now();
        documentId = blocking::wait(repository.insertDocument(Document { .title = "Bench",
                                                                         .originalFileName = "Bench.txt",
                                                                         .localFilePath = "/bench",
                                                                         .importedAt = now,
                                                                         .updatedAt = now,
                                                                         .totalChunks = chunkCount }));
        QList<TextChunk> chunks;
        for (int i = 0; i < chunkCount; ++i)
            chunks << TextChunk { .documentId = documentId,
                                  .chunkIndex = i,
                                  .text = QStringLiteral("Paragraph %1").arg(i) };
        blocking::wait(repository.insertChunks(chunks));
        // Warm the cache: every chunk has its file before measuring.
        for (int i = 0; i < chunkCount; ++i)
            blocking::wait(engine.synthesizeChunk(i, documentId, QStringLiteral("x"), controller.voiceId(), 1.0));
    }

    QTemporaryDir dir;
    DatabaseRepository repository;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    FakeTtsEngine engine;
    AudioSession session;
    PlaybackController controller;
    qint64 documentId = 0;
};

} // namespace

// From play() of a cached chunk to the confirmed start (play() completes when the player reports playing).
static void BM_PlayCachedChunkToConfirmedPlaying(benchmark::State &state)
{
    Rig rig(2000ms, 1);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        blocking::wait(rig.controller.play(rig.documentId, 0));
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (rig.controller.currentState().status != PlaybackStatus::playing || !rig.player.playing())
            state.SkipWithError("not playing");
        state.SetIterationTime(seconds);
        blocking::wait(rig.controller.stop());
    }
}
BENCHMARK(BM_PlayCachedChunkToConfirmedPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The silence a listener hears between two cached chunks: from the real end of chunk 0 (the player's
// "completed") to the next chunk's start, taken at the player's "playing" (the file is open and
// unpaused) and at its first position past zero (audio is coming out).
static void BM_AdvanceGapBetweenCachedChunks(benchmark::State &state)
{
    Rig rig(600ms, 2);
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
    double toPlayingTotal = 0, toPositionTotal = 0;
    for (auto _ : state) {
        completedAt = playingAt = firstPositionAt = -1;
        blocking::wait(rig.controller.play(rig.documentId, 0));
        if (!spinUntil([&] { return firstPositionAt >= 0; })) {
            state.SkipWithError("no advance");
            break;
        }
        const double toPlaying = double(playingAt - completedAt) / 1e6;
        const double toPosition = double(firstPositionAt - completedAt) / 1e6;
        toPlayingTotal += toPlaying;
        toPositionTotal += toPosition;
        state.SetIterationTime(toPlaying / 1000.0);
        blocking::wait(rig.controller.stop());
    }
    state.counters["gap_to_playing_ms"] = toPlayingTotal / double(state.iterations());
    state.counters["gap_to_first_position_ms"] = toPositionTotal / double(state.iterations());
}
BENCHMARK(BM_AdvanceGapBetweenCachedChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
