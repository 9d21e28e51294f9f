// SPDX-License-Identifier: GPL-3.0-or-later
// The espeak-ng voices through the real worker: listed after the English built-in voices, they speak
// the packaged espeak-ng data at 22.05 kHz with word times that fit their audio, follow the speed,
// and share one worker with the Flite voices.
#include "platform/asset_store.h"
#include "playback/word_highlighter.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "tts_worker/espeak_engine.h"
#include "worker_protocol/wav_reader.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Looks up voices in the real model list, synthesizes short texts through the worker and compares
// the resulting WAV and word times with the text. The fixture points the temporary folders at the
// built program's folder, so that the packaged speech data can be found. As with any voice,
// initialize has to finish before chunks are requested, and the sample rate of a result tells
// which engine spoke it. The last test needs no worker: it gives the token timing function
// hand-made events and checks the exact ends.
std::string native(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

class EspeakVoiceTest : public ::testing::Test
{
protected:
    // The body runs after all members are constructed, so the store and the voice service already
    // exist when the executable folder is set. The voice list is asked for only later, inside the
    // tests.
    EspeakVoiceTest() { folders.setExecutableFolder(SpeechBuild::executableFolder()); }

    VoiceModel voice(const QString &id)
    {
        for (const auto &v : voices.getAvailableModels()) {
            if (v.id == id)
                return v;
        }
        // Records the failure without stopping, since a function with a return value cannot use
        // ASSERT. The empty model returned keeps the caller compiling and running.
        ADD_FAILURE() << "no voice " << id.toStdString();
        return {};
    }
    std::unique_ptr<SherpaOnnxTtsEngineService> makeService()
    {
        return std::make_unique<SherpaOnnxTtsEngineService>(cache, SpeechBuild::workerProgram());
    }

    // Each member is built from those above it, so this order also decides that the cache goes
    // first and the folders last on destruction.
    TempKnownFolders folders;
    FileAssetStore store { folders };
    VoiceModelAssetService voices { folders, store };
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
};

} // namespace

TEST_F(EspeakVoiceTest, LanguagesOtherThanEnglishFollowTheEnglishBuiltInVoices)
{
    const QList<VoiceModel> all = voices.getAvailableModels();
    const auto firstEspeak
        = std::find_if(all.begin(), all.end(), [](const VoiceModel &v) { return v.engine == VoiceEngine::espeak; });
    // Fatal, because the loop below starts at this iterator and a missing voice would leave it
    // with nothing to check.
    ASSERT_NE(firstEspeak, all.end());
    const auto lastFlite
        = std::find_if(all.rbegin(), all.rend(), [](const VoiceModel &v) { return v.engine == VoiceEngine::builtIn; });
    // base() of a reverse iterator points one past the element found. If the last Flite voice is
    // at index 3, base() is at 4. With the first espeak voice also at 4, the check reads 4 < 5 and
    // holds, while a Flite voice at index 9 would give 10 < 5 and fail.
    EXPECT_LT(lastFlite.base() - all.begin(), firstEspeak - all.begin() + 1);

    QSet<QString> languages;
    // Runs to the end of the list, so no voice of another engine may follow the first espeak one.
    for (auto v = firstEspeak; v != all.end(); ++v) {
        EXPECT_EQ(v->engine, VoiceEngine::espeak) << v->id.toStdString();
        EXPECT_TRUE(v->isBuiltIn());
        EXPECT_TRUE(v->name.startsWith("Built-in: ")) << v->name.toStdString();
        EXPECT_FALSE(v->language.startsWith("en")) << v->id.toStdString();
        EXPECT_TRUE(VoiceModelAssetService::isKnownVoiceId(v->id));
        // The packaged data, the same the Piper voices read.
        EXPECT_TRUE(QFile::exists(v->dataDir + "/phondata")) << v->dataDir.toStdString();
        // Keeps the part before the first underscore, so regional variants count as one language:
        // de_DE and de_AT would both add "de". A code without an underscore is kept whole.
        languages.insert(v->language.section('_', 0, 0));
    }
    EXPECT_GE(languages.size(), 90);
    EXPECT_EQ(voice("espeak-de").name, "Built-in: German");
    EXPECT_EQ(voice("espeak-fr").name, "Built-in: French");
    // The id carries espeak-ng's own code for Mandarin, while the language field holds the more
    // common two-letter code.
    EXPECT_EQ(voice("espeak-cmn").language, "zh");
}

TEST_F(EspeakVoiceTest, SpeaksWithWordTimesThatFitItsAudio)
{
    struct Case
    {
        const char *voice;
        QString text;
    };
    // Accents, umlauts and Cyrillic take more than one byte in UTF-8, so byte offsets and
    // character offsets drift apart. Word times matched by the wrong kind of offset would land on
    // the wrong words.
    const Case cases[] = {
        { "espeak-de", QStringLiteral("Grüße aus Köln \u2014 zwölf Äpfel, bitte. Danke schön, und auf Wiedersehen!") },
        { "espeak-fr", QStringLiteral("Le renard brun saute par-dessus le chien paresseux. C'est l'été à Paris.") },
        { "espeak-ru", QStringLiteral("Быстрая коричневая лиса прыгает через ленивую собаку.") },
    };
    auto service = makeService();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.voice);
        const VoiceModel v = voice(QString::fromLatin1(c.voice));
        await(service->initialize(v));
        // Each case takes the next chunk index of document 1, and the worker stays the same while
        // the voice changes.
        const auto result = await(service->synthesizeChunk(index++, 1, c.text, v.id, 1.0));
        EXPECT_TRUE(result.audioPath.endsWith("_1.0x_" + v.id + ".wav")) << result.audioPath.toStdString();
        const auto format = WavReader::readFormat(native(result.audioPath));
        ASSERT_TRUE(format);
        EXPECT_EQ(format->sampleRate, 22050);
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->bitsPerSample, 16);

        ASSERT_FALSE(result.wordTimesPath.isEmpty());
        const auto ends = WordHighlighter::wordEnds(c.text, result.wordTimesPath);
        ASSERT_EQ(ends.size(), WordHighlighter::words(c.text).size());
        EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
        const qint64 audioMs = WavReader::duration(native(result.audioPath))->count();
        EXPECT_GT(ends.first(), 50);
        EXPECT_LE(ends.last(), audioMs);
        // Stricter than the line above: the last word lasts until the audio ends, because no later
        // word starts to mark its end.
        EXPECT_EQ(ends.last(), audioMs);
        // Words are spread over the audio, not piled at either end.
        EXPECT_LT(ends[ends.size() / 2], audioMs * 8 / 10);
        // Takes the word in the middle of the list. With 5000 ms of audio it has to end between
        // 1000 and 4000 ms.
        EXPECT_GT(ends[ends.size() / 2], audioMs * 2 / 10);
    }
}

TEST_F(EspeakVoiceTest, FollowsTheSpeedAndSharesTheWorkerWithFlite)
{
    auto service = makeService();
    const QString text = QStringLiteral("Der Hund schläft im Garten hinter dem Haus, und die Katze sieht ihm zu.");
    const VoiceModel german = voice("espeak-de");
    await(service->initialize(german));
    const auto normal = await(service->synthesizeChunk(0, 2, text, german.id, 1.0));
    // Same chunk and document at twice the speed. The speed is part of the file name, so both
    // files exist side by side and can be measured.
    const auto fast = await(service->synthesizeChunk(0, 2, text, german.id, 2.0));
    const qint64 normalMs = WavReader::duration(native(normal.audioPath))->count();
    const qint64 fastMs = WavReader::duration(native(fast.audioPath))->count();
    EXPECT_LT(fastMs, normalMs * 7 / 10);
    // Half the length is the ideal, and the window of 30 to 70 per cent allows for pauses that do
    // not shrink evenly: 4000 ms may become anything between 1200 and 2800 ms.
    EXPECT_GT(fastMs, normalMs * 3 / 10);

    // From espeak-ng to Flite and back in the same worker.
    const VoiceModel english = voice(DefaultBuiltInVoiceId);
    await(service->initialize(english));
    const auto englishResult = await(service->synthesizeChunk(1, 2, QStringLiteral("Hello there."), english.id, 1.0));
    EXPECT_EQ(WavReader::readFormat(native(englishResult.audioPath))->sampleRate, 16000);
    // Returns with French instead of German, so the worker has to change the espeak voice as well
    // as the engine.
    await(service->initialize(voice("espeak-fr")));
    const auto french = await(service->synthesizeChunk(2, 2, QStringLiteral("Bonjour à tous."), "espeak-fr", 1.0));
    EXPECT_EQ(WavReader::readFormat(native(french.audioPath))->sampleRate, 22050);
}

TEST(EspeakTokenEnds, EachTokenEndsWhereTheNextSpokenOneStarts)
{
    // "Grüße aus Köln — 12 Äpfel": the dash is not spoken; offsets count code points; "12" is
    // spoken as two words, the later event reported first.
    const std::string text = "Grüße aus  Köln \xE2\x80\x94 12 Äpfel";
    // Each pair is an offset in code points and a start in milliseconds. "aus" is at 6, although
    // it begins at byte 8, because ü and ß take two bytes each. The double space puts "Köln" at
    // 11.
    const std::vector<std::pair<int64_t, int64_t>> starts { { 0, 0 },     { 6, 300 },   { 11, 500 },
                                                            { 18, 1100 }, { 21, 1500 }, { 19, 1050 } };
    const auto words = EspeakEngine::tokenEnds(text, starts, 2000);
    ASSERT_EQ(words.size(), 6u);
    // "Köln" ends at 1050, the earlier of the two events inside "12", although 1100 is listed
    // first. The silent dash gets the same end, "12" ends when "Äpfel" starts at 1500, and the
    // last token takes the full length of 2000.
    const std::vector<int64_t> expected { 300, 500, 1050, 1050, 1500, 2000 };
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i].endMs, expected[i]) << words[i].text;
    // The dash stays in the result although it is not spoken, so tokens keep their positions in
    // the text.
    EXPECT_EQ(words[3].text, "\xE2\x80\x94");
    EXPECT_EQ(words[5].text, "Äpfel");
    // Nothing reported: every token ends at once, times still in order.
    for (const auto &word : EspeakEngine::tokenEnds(text, {}, 2000))
        EXPECT_EQ(word.endMs, 0);
    // White space alone holds no tokens, so the result is empty even with a length above zero.
    EXPECT_TRUE(EspeakEngine::tokenEnds("   ", {}, 10).empty());
}
