// SPDX-License-Identifier: GPL-3.0-or-later
// Listening with a voice as costly as a medium Piper voice (the generated test voice with its
// HiFi-GAN-style decoder), through the real worker, the real controller and libmpv (null output):
// - gap_median_ms / gap_worst_ms: the silence between the last audible sample of one chunk and the
//   first of the next during the automatic advance, over a document of paragraphs of 200 to 1,500
//   characters, nothing cached beforehand;
// - first_sound_ms: from pressing play on an uncached 1,500-character chunk to its first audible
//   sample (median of a few presses, each on another uncached chunk);
// - setting_change_ms: from a change of speed while an uncached 1,500-character chunk plays to the
//   first audible sample at the new speed (median of a few changes, each on another chunk);
// - voice_rtf: the voice's real-time factor through the worker (wall time over audio length).
// Audible samples are placed on mpv's audio clock: while a chunk plays, every position the
// controller publishes at wall time t says the chunk's audio began at t - position; the earliest
// such origin is the truest (a position is never newer than its tick), and the chunk ends at that
// origin plus its length.
//
// Usage: bench_listening [--voice costly|test|builtin] [COSTLY_VOICE.onnx TOKENS.txt]
// "test" is the generated test voice without its costly decoder, "builtin" the default built-in
// (Flite) voice.
#include "bench_document.h"
#include "bench_folders.h"
#include "bench_listening_clock.h"
#include "platform/asset_store.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"
#include "worker_protocol/wav_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace std::chrono_literals;

using namespace benchlisten;

namespace {

// Paragraph lengths of the advance document: short and long mixed, a long one after a short one.
const int ParagraphLengths[] = { 400, 1500, 200, 900, 300, 1200, 600 };
constexpr int FirstSoundPresses = 3;

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double wavSeconds(const QString &path)
{
    // From the header: the built-in voices speak at another sample rate than Piper voices.
    const auto length = WavReader::duration(QFile::encodeName(path).toStdString());
    return length ? double(length->count()) / 1000.0 : 0.0;
}

struct Setup
{
    Setup()
        : store(folders)
        , assets(folders, store)
        , repository(folders.databasesFolder() + "/bench")
        , cache(repository, folders)
        , engine(cache, folders)
        , player(QStringLiteral("null"))
        , handler(player)
    {
    }

    qint64 addDocument(const QStringList &texts) { return blocking::wait(storeBenchDocument(repository, texts)); }

    BenchFolders folders;
    FileAssetStore store;
    VoiceModelAssetService assets;
    DatabaseRepository repository;
    CacheManager cache;
    SherpaOnnxTtsEngineService engine;
    MpvAudioPlayer player;
    QuillwaveAudioHandler handler;
    AudioSession session;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString voiceKind = QStringLiteral("costly");
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--voice")) {
        voiceKind = arguments.at(1);
        arguments = arguments.mid(2);
    }
    const QString costlyModel = arguments.size() >= 2 ? arguments.at(0) : QStringLiteral(QUILLWAVE_BENCH_COSTLY_VOICE);
    const QString costlyTokens
        = arguments.size() >= 2 ? arguments.at(1) : QStringLiteral(QUILLWAVE_BENCH_COSTLY_TOKENS);

    Setup setup;
    VoiceModel voice = setup.assets.defaultVoice();
    if (voiceKind == QLatin1String("costly")) {
        voice.id = QStringLiteral("bench-costly");
        voice.modelPath = costlyModel;
        voice.tokensPath = costlyTokens;
    } else if (voiceKind == QLatin1String("builtin")) {
        voice = VoiceModelAssetService::builtInVoices().first();
    } else if (voiceKind != QLatin1String("test")) {
        fprintf(stderr, "unknown voice '%s': costly, test or builtin\n", qPrintable(voiceKind));
        return 2;
    }
    fprintf(stderr, "voice: %s (%s)\n", qPrintable(voiceKind), qPrintable(voice.id));
    blocking::wait(setup.engine.initialize(voice));

    // The voice's cost through the worker, on one 300-character paragraph.
    const QString rtfPath = setup.folders.temporaryFolder() + "/rtf.wav";
    const double cpuBefore = cpuSeconds(setup.engine.workerProcessId());
    QElapsedTimer stopwatch;
    stopwatch.start();
    blocking::wait(setup.engine.synthesize(rtfPath, paragraph(300, 3), 1.0));
    const double wallSeconds = double(stopwatch.elapsed()) / 1000.0;
    const double cpuUsed = cpuSeconds(setup.engine.workerProcessId()) - cpuBefore;
    const double audioSeconds = wavSeconds(rtfPath);
    const double voiceRtf = wallSeconds / audioSeconds;
    fprintf(stderr, "voice: %.1f s of audio in %.2f s wall, %.2f s CPU (CPU real-time factor %.3f)\n", audioSeconds,
            wallSeconds, cpuUsed, cpuUsed / audioSeconds);

    QElapsedTimer wall;
    wall.start();
    AudioClock clock;
    std::vector<PlaybackState> states;

    // First sound: each press on another uncached 1,500-character chunk.
    std::vector<double> firstSounds;
    for (int press = 0; press < FirstSoundPresses; ++press) {
        ReadingSession controller(setup.handler, setup.player, setup.repository, voice, setup.engine, &setup.session);
        controller.setVoiceModel(voice);
        const qint64 document = setup.addDocument({ paragraph(1500, press) });
        AudioClock pressClock;
        QObject::connect(&controller, &ReadingSession::stateChanged, &controller,
                         [&](const PlaybackState &s) { pressClock.record(s, double(wall.nsecsElapsed()) / 1e6); });
        const double pressedAt = double(wall.nsecsElapsed()) / 1e6;
        blocking::wait(controller.play(document, 0));
        // A second of playing gives enough positions for the earliest origin.
        double playingAt = -1;
        spinUntil(
            [&] {
                if (playingAt < 0 && controller.currentState().status == PlaybackStatus::playing
                    && controller.currentState().position > 0ms)
                    playingAt = double(wall.nsecsElapsed()) / 1e6;
                return playingAt >= 0 && double(wall.nsecsElapsed()) / 1e6 - playingAt > 1000;
            },
            180000);
        if (pressClock.origin.count(0))
            firstSounds.push_back(pressClock.origin[0] - pressedAt);
        fprintf(stderr, "first sound, press %d: %.0f ms\n", press,
                pressClock.origin.count(0) ? pressClock.origin[0] - pressedAt : -1.0);
        blocking::wait(controller.stop());
        // The engine finishes the chunk after the stop (it is cached for later): let it, so the next
        // press starts on an idle worker.
        spinUntil([&] { return blocking::wait(setup.cache.getAudioPath(0, document, voice.id, 1.0)).has_value(); },
                  300000);
    }

    // A change of speed while playing: heard at once, from the chunk made again at the new speed.
    std::vector<double> settingChanges;
    const double newSpeeds[] = { 1.5, 0.75, 1.25 };
    for (int change = 0; change < int(std::size(newSpeeds)); ++change) {
        ReadingSession session(setup.handler, setup.player, setup.repository, voice, setup.engine, &setup.session);
        session.setVoiceModel(voice);
        const qint64 document = setup.addDocument({ paragraph(1500, change + 3) });
        std::optional<double> changedAt;
        std::optional<double> heardAt;
        QObject::connect(&session, &ReadingSession::stateChanged, &session, [&](const PlaybackState &s) {
            // The first position published at the new speed gives the origin of its audio.
            if (changedAt && s.status == PlaybackStatus::playing && s.position > 0ms) {
                const double origin = double(wall.nsecsElapsed()) / 1e6 - double(s.position.count());
                if (!heardAt || origin < *heardAt)
                    heardAt = origin;
            }
        });
        blocking::wait(session.play(document, 0));
        double playingAt = -1;
        spinUntil(
            [&] {
                if (playingAt < 0 && session.currentState().status == PlaybackStatus::playing
                    && session.currentState().position > 0ms)
                    playingAt = double(wall.nsecsElapsed()) / 1e6;
                return playingAt >= 0 && double(wall.nsecsElapsed()) / 1e6 - playingAt > 1500;
            },
            180000);
        changedAt = double(wall.nsecsElapsed()) / 1e6;
        session.setSpeed(newSpeeds[change]);
        // Half a second of playing at the new speed gives enough positions for the earliest origin.
        spinUntil([&] { return heardAt && double(wall.nsecsElapsed()) / 1e6 - *heardAt > 500; }, 180000);
        if (heardAt)
            settingChanges.push_back(std::max(0.0, *heardAt - *changedAt));
        fprintf(stderr, "speed change %d: %.0f ms\n", change, heardAt ? *heardAt - *changedAt : -1.0);
        blocking::wait(session.stop());
        spinUntil(
            [&] {
                return blocking::wait(setup.cache.getAudioPath(0, document, voice.id, newSpeeds[change])).has_value()
                    && blocking::wait(setup.cache.getAudioPath(0, document, voice.id, 1.0)).has_value();
            },
            300000);
    }

    // The advance: a whole document read on its own, nothing cached before play.
    QStringList texts;
    for (int i = 0; i < int(std::size(ParagraphLengths)); ++i)
        texts << paragraph(ParagraphLengths[i], i + 7);
    const qint64 document = setup.addDocument(texts);
    ReadingSession controller(setup.handler, setup.player, setup.repository, voice, setup.engine, &setup.session);
    controller.setVoiceModel(voice);
    bool ended = false;
    QObject::connect(&controller, &ReadingSession::stateChanged, &controller, [&](const PlaybackState &s) {
        clock.record(s, double(wall.nsecsElapsed()) / 1e6);
        if (s.status == PlaybackStatus::idle || s.status == PlaybackStatus::error)
            ended = true;
        if (s.status == PlaybackStatus::error)
            fprintf(stderr, "error: %s\n", qPrintable(*s.error));
    });
    blocking::wait(controller.play(document, 0));
    spinUntil([&] { return ended; }, 30 * 60 * 1000);

    std::vector<double> gaps;
    for (qint64 chunk = 0; chunk + 1 < texts.size(); ++chunk) {
        if (!clock.origin.count(chunk) || !clock.origin.count(chunk + 1) || !clock.length.count(chunk))
            continue;
        const double gap = clock.origin[chunk + 1] - (clock.origin[chunk] + clock.length[chunk]);
        fprintf(stderr, "gap after chunk %lld (%d characters, next %d): %.0f ms\n", chunk, int(texts[chunk].size()),
                int(texts[chunk + 1].size()), gap);
        gaps.push_back(std::max(0.0, gap));
    }

    printf("gap_median_ms=%.0f\n", median(gaps));
    printf("gap_worst_ms=%.0f\n", gaps.empty() ? -1.0 : *std::max_element(gaps.begin(), gaps.end()));
    printf("first_sound_ms=%.0f\n", median(firstSounds));
    printf("setting_change_ms=%.0f\n", median(settingChanges));
    printf("voice_rtf=%.3f\n", voiceRtf);
    return 0;
}
