// SPDX-License-Identifier: GPL-3.0-or-later
// A voice per language, end to end: a German document imported for real is made by the real worker
// in the German built-in voice chunk by chunk (the cached audio names it), an English one in the
// English voice, in one worker; and the voice chosen for a language outlives a restart.
#include "import/import_pipeline.h"
#include "library/library_service.h"
#include "platform/asset_store.h"
#include "providers/settings_provider.h"
#include "speech/cache_manager.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_chooser.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/speech_build.h"
#include "worker_protocol/wav_reader.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Follows text from a file on disk to spoken audio and checks that the language stored with each
// chunk decides its voice. The fixture writes a text file, imports it through the inherited
// pipeline and reads the chunks back from the repository; the first test then passes them through
// a voice chooser and one engine and inspects the WAV files. The second test stores a voice choice
// through one settings provider, closes the repository and looks for the choice through a second
// repository on the same folder.
class LanguageVoicesTest : public ::testing::Test, protected ImportPipeline
{
protected:
    // The pipeline base and the members below are constructed before this body runs, so they must
    // not need the executable folder in their constructors; the tests ask for voices only
    // afterwards.
    LanguageVoicesTest()
    {
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        QDir(folders.root()).mkpath("user");
    }

    // Returns an empty list when the import fails. ADD_FAILURE records the failure because the
    // fatal ASSERT macros cannot be used in a function that returns a value; the caller's check on
    // the list size then stops the test.
    QList<TextChunk> import(const QString &name, const QString &text)
    {
        const QString path = QDir(folders.root()).filePath("user/" + name);
        fixtures::writeFile(path, text.toUtf8());
        // importFile() takes no path, so the picker must have its answer before the call.
        picker.answerWithFile(path);
        const auto result = await(service.importFile());
        if (!result) {
            ADD_FAILURE() << "not imported";
            return {};
        }
        return await(repository.getChunksForDocument(*result->document.id));
    }

    // Declaration order matters here: voices is built from store, so store has to come first.
    FileAssetStore store { folders };
    VoiceModelAssetService voices { folders, store };
    CacheManager cache { repository, folders };
};

} // namespace

TEST_F(LanguageVoicesTest, EachChunkIsMadeInTheVoiceOfItsLanguage)
{
    const QList<TextChunk> german
        = import("Brief.txt",
                 "Der Hund schläft im Garten hinter dem Haus, und die Katze sieht ihm dabei ruhig zu.\n\n"
                 "Am Abend kommen die Kinder nach Hause und erzählen von ihrem Tag in der Schule.");
    const QList<TextChunk> english = import(
        "Letter.txt", "The old man walked slowly down the road towards the village, where his daughter waited.");
    // Fatal checks, because english.first() below needs a list that is not empty.
    ASSERT_EQ(german.size(), 2);
    ASSERT_EQ(english.size(), 1);

    // A fresh installation: the built-in voices only, the English one the program's voice.
    QList<VoiceModel> available = VoiceModelAssetService::builtInVoices() + voices.espeakVoices();
    // The built-in voices stand first in the joined list, so first() is one of them and not an
    // espeak voice.
    const VoiceModel english_ = available.first();
    const VoiceChooser chooser(available, english_);
    SherpaOnnxTtsEngineService engine(cache, SpeechBuild::workerProgram());
    await(engine.initialize(english_));

    // synthesizeChunk() gets only the voice's id, so knowVoice() hands the engine the whole model
    // first; initialize() was given the English one alone.
    const auto make = [&](const TextChunk &chunk) {
        const VoiceModel voice = chooser.voiceFor(chunk.language).voice;
        engine.knowVoice(voice);
        return await(engine.synthesizeChunk(chunk.chunkIndex, chunk.documentId, chunk.text, voice.id, 1.0));
    };
    for (const TextChunk &chunk : german) {
        EXPECT_EQ(chunk.language, "de");
        const ChunkSynthesisResult made = make(chunk);
        EXPECT_TRUE(made.audioPath.endsWith("_1.0x_espeak-de.wav")) << made.audioPath.toStdString();
        // What the worker really spoke in: espeak-ng's rate, not Flite's.
        EXPECT_EQ(WavReader::readFormat(QFile::encodeName(made.audioPath).toStdString())->sampleRate, 22050);
    }
    // Made after the German chunks, so the same engine has to change back. Its 16000 Hz differs
    // from the German 22050 Hz, which exposes a wrong voice even under a right file name.
    const ChunkSynthesisResult made = make(english.first());
    EXPECT_EQ(english.first().language, "en");
    EXPECT_TRUE(made.audioPath.endsWith("_1.0x_" + english_.id + ".wav")) << made.audioPath.toStdString();
    EXPECT_EQ(WavReader::readFormat(QFile::encodeName(made.audioPath).toStdString())->sampleRate, 16000);
}

TEST_F(LanguageVoicesTest, TheVoiceChosenForALanguageOutlivesARestart)
{
    const QList<VoiceModel> available = voices.getAvailableModels();
    // A language without a row gives an empty map, so the comparisons below fail instead of
    // reading a missing entry.
    const auto rowOf = [](const QVariantList &rows, const QString &language) {
        for (const QVariant &row : rows) {
            if (row.toMap().value("language").toString() == language)
                return row.toMap();
        }
        return QVariantMap();
    };
    {
        // These two objects end with the block, so the provider created after it has no choice
        // left over in its own memory.
        LibraryService library(repository, cache);
        SettingsProvider settings(cache, repository, library);
        await(settings.loadSettings());
        settings.setAvailableVoiceModels(available);
        // Fresh: each language in its own default voice.
        EXPECT_EQ(rowOf(settings.languageVoices(), "de").value("voiceId"), "espeak-de");
        EXPECT_EQ(rowOf(settings.languageVoices(), "de").value("name"), "German");
        EXPECT_EQ(rowOf(settings.languageVoices(), "fr").value("voiceId"), "espeak-fr");
        EXPECT_EQ(rowOf(settings.languageVoices(), "fr").value("voices").toList().size(), 3);
        settings.requestVoiceForLanguage("fr", "espeak-fr-BE");
        // The request is not awaited, so the test polls until the new choice shows, and only then
        // closes the repository.
        ASSERT_TRUE(waitUntil([&] { return settings.voicePerLanguage().value("fr") == "espeak-fr-BE"; }));
        EXPECT_EQ(rowOf(settings.languageVoices(), "fr").value("voiceId"), "espeak-fr-BE");
        await(repository.close());
    }
    DatabaseRepository reopened(folders.databasesFolder());
    LibraryService library(reopened, cache);
    SettingsProvider settings(cache, reopened, library);
    await(settings.loadSettings());
    settings.setAvailableVoiceModels(available);
    EXPECT_EQ(rowOf(settings.languageVoices(), "fr").value("voiceId"), "espeak-fr-BE");
    // No voice was requested for German, so it must still resolve to its default beside the stored
    // French choice.
    EXPECT_EQ(rowOf(settings.languageVoices(), "de").value("voiceId"), "espeak-de");
}
