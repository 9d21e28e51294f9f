// SPDX-License-Identifier: GPL-3.0-or-later
// The program must be understood: the default built-in voice reads a paragraph through the real
// worker, Debian's pocketsphinx transcribes the cached WAV file, and the word error rate stays low
// at the usual speed and at a fast one.
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "support/word_error_rate.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Two tests share the word error rate: the first fixes its arithmetic on pairs short enough to
// count by hand, and the second relies on it to judge real speech. There the paragraph passes
// through synthesis, an audio file and a transcript before it is compared with itself.
const QString Paragraph = QStringLiteral(
    "The old lighthouse keeper climbed the narrow stairs every evening before sunset. He cleaned the great "
    "glass lamp, checked the oil, and watched the ships pass slowly along the rocky coast. In the morning he "
    "wrote a short report about the weather and the sea.");

TEST(WordErrorRateTest, CountsSubstitutionsDeletionsAndInsertions)
{
    struct Case
    {
        const char *reference;
        const char *hypothesis;
        double expected;
    };
    // Errors are divided by the number of reference words, and case and punctuation don't count.
    // Two extra words against three give 2/3, so many insertions could push the rate above 1.
    const Case cases[] = {
        { "The cat sat.", "the cat sat", 0.0 },
        { "The cat sat on the mat", "the bat sat on the mat", 1.0 / 6 },
        { "The cat sat on the mat", "the cat on the mat", 1.0 / 6 },
        { "The cat sat", "oh the cat sat down", 2.0 / 3 },
        { "Don't stop", "don't stop", 0.0 },
        { "one two", "", 1.0 },
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WordErrorRate::between(c.reference, c.hypothesis), c.expected) << c.hypothesis;
}

TEST(VoiceIntelligibilityTest, TheDefaultBuiltInVoiceIsUnderstoodAtNormalAndFastSpeed)
{
    // A short text would make the rate jumpy: with 40 words or more, one misheard word adds at
    // most 0.025.
    ASSERT_GE(WordErrorRate::words(Paragraph).size(), 40);
    TempKnownFolders folders;
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
    // The service is declared last because it is built on the cache, which is built on the
    // repository and folders; destruction then runs in the reverse order.
    SherpaOnnxTtsEngineService service(cache, SpeechBuild::workerProgram());
    const VoiceModel voice = VoiceModelAssetService::builtInVoices().first();
    ASSERT_EQ(voice.id, DefaultBuiltInVoiceId);
    // The voice is initialized once, before the loop, and serves both speeds.
    await(service.initialize(voice));

    for (const double speed : { 1.0, 1.5 }) {
        SCOPED_TRACE(speed);
        const auto result = await(service.synthesizeChunk(0, 1, Paragraph, voice.id, speed));
        ASSERT_TRUE(QFileInfo(result.audioPath).isFile());
        const auto transcript = WordErrorRate::transcribe(result.audioPath, folders.temporaryFolder());
        // Stops the test here when there is no transcript, since the lines below dereference it.
        ASSERT_TRUE(transcript) << "sox and pocketsphinx_continuous are needed (scripts/setup installs them)";
        const double wer = WordErrorRate::between(Paragraph, *transcript);
        // The speed is part of the key, so the second round doesn't overwrite the first one's
        // figure.
        RecordProperty(QStringLiteral("wer_%1").arg(speed).toStdString(), QString::number(wer, 'f', 3).toStdString());
        qInfo().noquote() << QStringLiteral("wer voice=%1 speed=%2 wer=%3 transcript=\"%4\"")
                                 .arg(voice.id, QString::number(speed, 'f', 1), QString::number(wer, 'f', 3),
                                      *transcript);
        // For the paragraph's 45 words, this limit allows 15 word errors (0.333) but not 16
        // (0.356).
        EXPECT_LE(wer, 0.35) << transcript->toStdString();
    }
}

} // namespace
