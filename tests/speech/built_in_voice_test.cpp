// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in voices through the real worker: they need no files, speak 16 kHz mono, and keep the
// engine's word times beside the cached WAV, which drive an exact highlight on first play and on
// every replay from the cache.
#include "playback/word_highlighter.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "worker_protocol/wav_reader.h"
#include "worker_protocol/word_times.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Drives the real worker through a service whose output lands in a temporary cache, then checks
// the WAV and the word times file it leaves against one shared text. Each test makes a service,
// awaits initialize for a voice and only then asks for chunks, because the voice has to be loaded
// first. The paths in the result lead to the files, which are read back with the WAV reader and
// the highlighter. Services made in one test share the fixture's cache, so a later one finds what
// an earlier one wrote.
const QString Text = QStringLiteral("The quick brown fox \u2014 a clever animal \u2014 jumped over 3 lazy dogs. "
                                    "Then it ran home, happy and tired.");

std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

VoiceModel builtIn(const QString &id)
{
    for (const auto &voice : VoiceModelAssetService::builtInVoices()) {
        if (voice.id == id)
            return voice;
    }
    // ADD_FAILURE marks the test as failed but lets it run on. The ASSERT macros return without a
    // value, so they cannot be used in a function that returns a voice. The caller then goes on
    // with an empty model.
    ADD_FAILURE() << "no built-in voice " << id.toStdString();
    return {};
}

class BuiltInVoiceTest : public ::testing::Test
{
protected:
    std::unique_ptr<SherpaOnnxTtsEngineService> makeService()
    {
        return std::make_unique<SherpaOnnxTtsEngineService>(cache, SpeechBuild::workerProgram());
    }

    // The order matters: the repository is built from a folder path and the cache from both, so
    // folders has to be constructed first and destroyed last.
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
};

// One service takes the voices in turn, all for chunk 0 of document 1. Only the voice id in the
// file name keeps their results apart.
TEST_F(BuiltInVoiceTest, EveryBuiltInVoiceSpeaksWithWordTimesThatFitItsAudio)
{
    auto service = makeService();
    const int words = int(WordHighlighter::words(Text).size());
    for (const auto &voice : VoiceModelAssetService::builtInVoices()) {
        SCOPED_TRACE(voice.id.toStdString());
        EXPECT_TRUE(voice.isBuiltIn());
        EXPECT_TRUE(voice.name.startsWith("Built-in: "));
        await(service->initialize(voice));
        const auto result = await(service->synthesizeChunk(0, 1, Text, voice.id, 1.0));
        EXPECT_TRUE(result.audioPath.endsWith("/1/chunk_0_1.0x_" + voice.id + ".wav"))
            << result.audioPath.toStdString();
        const auto format = WavReader::readFormat(native(result.audioPath));
        // Fatal, because the format is dereferenced right below. It leaves the whole test, so the
        // voices after a failing one are not tried.
        ASSERT_TRUE(format);
        EXPECT_EQ(format->sampleRate, 16000);
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->bitsPerSample, 16);

        ASSERT_FALSE(result.wordTimesPath.isEmpty());
        const auto ends = WordHighlighter::wordEnds(Text, result.wordTimesPath);
        // One end per highlighter word, in text order. The checks on the first and last end below
        // rely on the list not being empty.
        ASSERT_EQ(ends.size(), words);
        EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
        // Speech takes most of the file and no word ends after the audio does.
        const qint64 audioMs = WavReader::duration(native(result.audioPath))->count();
        EXPECT_GT(ends.first(), 50);
        EXPECT_LE(ends.last(), audioMs);
        // Multiplying before dividing keeps the integer arithmetic exact enough: for 6000 ms of
        // audio the last word has to end after 4800 ms and, by the check above, no later than 6000
        // ms.
        EXPECT_GT(ends.last(), audioMs * 8 / 10);
    }
}

TEST_F(BuiltInVoiceTest, TheHighlightFollowsTheEngineTimesAndAReplayFromTheCacheHighlightsTheSame)
{
    const VoiceModel voice = builtIn(DefaultBuiltInVoiceId);
    const QList<WordHighlighter::Range> ranges = WordHighlighter::words(Text);
    // Declared outside the block so that it outlives the service, which is destroyed at the
    // closing brace. From then on only the files on disk carry the times.
    ChunkSynthesisResult first;
    {
        auto service = makeService();
        await(service->initialize(voice));
        first = await(service->synthesizeChunk(4, 2, Text, voice.id, 1.0));
    }
    // What the engine reported, read independently of the highlighter.
    const auto reported = WordTimes::read(native(first.wordTimesPath));
    ASSERT_TRUE(reported);
    // A lower bound only: the engine may report more tokens than the highlighter has words.
    ASSERT_GE(reported->size(), size_t(ranges.size()));
    const auto ends = WordHighlighter::wordEnds(Text, first.wordTimesPath);
    ASSERT_EQ(ends.size(), ranges.size());
    const qint64 duration = WavReader::duration(native(first.audioPath))->count();

    // Sampled just before the end of "quick", "fox", "animal", "3" and the last word.
    const QStringList sampled { "quick", "fox", "animal", "3", "tired." };
    std::vector<int64_t> reportedEnds;
    for (const auto &token : *reported) {
        // The last word may be reported with or without its full stop, so both spellings are
        // accepted. Each sampled word occurs once in the text, and ends are collected in reported
        // order, which lets index i below mean the same word in both lists.
        if (sampled.contains(QString::fromStdString(token.text)) || token.text == "tired")
            reportedEnds.push_back(token.endMs);
    }
    ASSERT_EQ(reportedEnds.size(), size_t(sampled.size()));
    for (qsizetype i = 0; i < sampled.size(); ++i) {
        // Stepping back 20 ms lands inside the word instead of on the border with the next one: an
        // end reported at 480 ms is sampled at 460 ms.
        const auto range = WordHighlighter::highlightedWord(Text, reportedEnds[size_t(i)] - 20, duration, ends);
        ASSERT_TRUE(range);
        EXPECT_EQ(Text.mid(range->start, range->length), sampled[i]);
    }

    // A fresh service (a restart) finds the chunk in the cache, with its times.
    auto again = makeService();
    await(again->initialize(voice));
    const auto replay = await(again->synthesizeChunk(4, 2, Text, voice.id, 1.0));
    EXPECT_EQ(replay.audioPath, first.audioPath);
    EXPECT_EQ(replay.wordTimesPath, first.wordTimesPath);
    // Equal paths already follow from equal arguments, so the times read from the file are
    // compared as well.
    EXPECT_EQ(WordHighlighter::wordEnds(Text, replay.wordTimesPath), ends);
    for (qint64 at = 0; at < duration; at += 250) {
        // Both sides are optionals, so a position with no highlighted word has to match too.
        EXPECT_EQ(
            WordHighlighter::highlightedWord(Text, at, duration, WordHighlighter::wordEnds(Text, replay.wordTimesPath)),
            WordHighlighter::highlightedWord(Text, at, duration, ends))
            << at;
    }

    // Another speed is another file with its own, shorter times; clearing the document's cache
    // takes the times along with the audio.
    const auto faster = await(again->synthesizeChunk(4, 2, Text, voice.id, 1.5));
    EXPECT_NE(faster.wordTimesPath, first.wordTimesPath);
    const auto fasterEnds = WordHighlighter::wordEnds(Text, faster.wordTimesPath);
    ASSERT_EQ(fasterEnds.size(), ends.size());
    // At 1.5 times the speed the last end should fall near two thirds of the original. The limit
    // of 80 per cent leaves room for rounding and pauses: 6000 ms has to become less than 4800 ms.
    EXPECT_LT(fasterEnds.last(), ends.last() * 8 / 10);
    // 2 is the document id given to synthesizeChunk above, so the files of both speeds belong to
    // it.
    await(cache.clearDocumentCache(2));
    EXPECT_FALSE(QFileInfo::exists(first.wordTimesPath));
    EXPECT_FALSE(QFileInfo::exists(faster.wordTimesPath));
}

TEST_F(BuiltInVoiceTest, OneWorkerSwitchesBetweenBuiltInAndPiperVoices)
{
    const VoiceModel piper = SpeechBuild::unpackedVoice(folders);
    auto service = makeService();
    await(service->initialize(builtIn("flite-cmu_us_slt")));
    // Noted after the first initialize and compared after two voice changes. An equal process id
    // shows that neither change started a new worker.
    const qint64 worker = service->workerProcessId();
    await(service->initialize(piper));
    const auto piperResult = await(service->synthesizeChunk(0, 3, Text, piper.id, 1.0));
    // A Piper voice reports no word times: the highlight is estimated.
    EXPECT_TRUE(piperResult.wordTimesPath.isEmpty());
    EXPECT_EQ(WavReader::readFormat(native(piperResult.audioPath))->sampleRate, 22050);
    await(service->initialize(builtIn("flite-cmu_us_awb")));
    const auto builtInResult = await(service->synthesizeChunk(0, 3, Text, "flite-cmu_us_awb", 1.0));
    EXPECT_FALSE(builtInResult.wordTimesPath.isEmpty());
    EXPECT_EQ(service->workerProcessId(), worker);

    // The fourth field is the name the worker looks up, and the two empty ones show up as the
    // blank tokens and dataDir in the expected message.
    const VoiceModel unknown { "flite-nobody", "Built-in: nobody", "en_US", "nobody", {}, {}, VoiceEngine::builtIn };
    EXPECT_EQ(awaitFailure(service->initialize(unknown)),
              "TtsSynthesisException: Failed to initialize TTS engine: Exception: no built-in voice named nobody "
              "(model=nobody, tokens=, dataDir=)");
    // A failed initialize must not leave the service unusable. The process id is not compared
    // again, so only recovery is required here.
    await(service->initialize(builtIn(DefaultBuiltInVoiceId)));
    EXPECT_FALSE(await(service->synthesizeChunk(1, 3, Text, DefaultBuiltInVoiceId, 1.0)).wordTimesPath.isEmpty());
}

} // namespace
