// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in voices as a user meets them. First, the wait after pressing play on a chunk of 1,000
// characters that is not in the cache yet, with the default built-in voice, until the player
// confirms `playing` (real worker, real libmpv with the null output, real database). Then how well
// each built-in voice is understood at speed 1.0 and 1.5: the word error rate of pocketsphinx's
// transcript of a 45-word paragraph. Prints key=value lines.
#include "bench_folders.h"
#include "platform/audio_session.h"
#include "platform/mpv_audio_player.h"
#include "playback/audio_handler.h"
#include "playback/reading_session.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/blocking_wait.h"
#include "support/word_error_rate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

const QString Paragraph = QStringLiteral(
    "The old lighthouse keeper climbed the narrow stairs every evening before sunset. He cleaned the great "
    "glass lamp, checked the oil, and watched the ships pass slowly along the rocky coast. In the morning he "
    "wrote a short report about the weather and the sea.");

// About 1,000 characters of plain prose, different for each round so that nothing is cached.
QString chunkOf1000(int round)
{
    QString text = QStringLiteral("Round %1. ").arg(round);
    while (text.size() < 1000)
        text += Paragraph + QLatin1Char(' ');
    return text.left(1000).trimmed();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const QString &key, double value)
{
    QTextStream(stdout) << key << '=' << QString::number(value, 'f', 3) << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    BenchFolders folders;
    DatabaseRepository repository(folders.databasesFolder());
    CacheManager cache(repository, folders);
    SherpaOnnxTtsEngineService engine(cache, folders);
    const VoiceModel voice = VoiceModelAssetService::builtInVoices().first();
    MpvAudioPlayer player(QStringLiteral("null"));
    QuillwaveAudioHandler handler(player);
    AudioSession session;
    ReadingSession controller(handler, player, repository, voice, engine, &session);
    controller.setVoiceModel(voice);

    const LocalDateTime now = LocalDateTime::now();
    QList<TextChunk> chunks;
    for (int i = 0; i <= rounds; ++i)
        chunks << TextChunk { .chunkIndex = i, .text = chunkOf1000(i) };
    const qint64 documentId = blocking::wait(repository.insertDocument(Document { .title = "Bench",
                                                                                  .originalFileName = "Bench.txt",
                                                                                  .localFilePath = "/bench",
                                                                                  .importedAt = now,
                                                                                  .updatedAt = now,
                                                                                  .totalChunks = rounds + 1 }));
    for (auto &chunk : chunks)
        chunk.documentId = documentId;
    blocking::wait(repository.insertChunks(chunks));

    // Round 0 starts the worker and mpv's output, as the first play after start-up does; it is not
    // counted, so the figure is the wait of every later uncached chunk.
    std::vector<double> startMs;
    for (int i = 0; i <= rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        blocking::wait(controller.play(documentId, i));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (controller.currentState().status != PlaybackStatus::playing || !player.playing()) {
            QTextStream(stderr) << "chunk " << i << " is not playing: " << controller.currentState().toString()
                                << Qt::endl;
            return 1;
        }
        if (i == 0)
            print(QStringLiteral("first_play_with_worker_start_ms"), ms);
        else
            startMs.push_back(ms);
        blocking::wait(controller.stop());
    }
    print(QStringLiteral("play_to_playing_uncached_1000_chars_ms"), median(startMs));

    for (const auto &builtIn : VoiceModelAssetService::builtInVoices()) {
        blocking::wait(engine.initialize(builtIn));
        for (const double speed : { 1.0, 1.5 }) {
            const auto result = blocking::wait(engine.synthesizeChunk(0, 999, Paragraph, builtIn.id, speed));
            const auto transcript = WordErrorRate::transcribe(result.audioPath, folders.temporaryFolder());
            if (!transcript) {
                QTextStream(stderr) << "sox or pocketsphinx_continuous could not be run" << Qt::endl;
                return 1;
            }
            print(QStringLiteral("wer_%1_%2").arg(builtIn.id, QString::number(speed, 'f', 1)),
                  WordErrorRate::between(Paragraph, *transcript));
        }
    }
    return 0;
}
