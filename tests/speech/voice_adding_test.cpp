// SPDX-License-Identifier: GPL-3.0-or-later
// A Piper voice the user has, added through the settings' "Add a voice…" with the real file-dialog
// seam, converted in C++, tested in the real worker, read with, and removed again; and every way
// such a voice can be refused, each leaving nothing half-installed.
#include "library/library_service.h"
#include "providers/settings_provider.h"
#include "speech/piper_voice_converter.h"
#include "speech/tts_engine_service.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"
#include "worker_protocol/wav_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

const QString VoiceId = QStringLiteral("en_US-test-medium");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The configuration upstream Piper ships beside a model, for the generated test voice.
QJsonObject piperConfiguration()
{
    QJsonObject phonemes;
    for (const QByteArray &line : readFile(SpeechBuild::fixture("tokens.txt")).split('\n')) {
        const qsizetype space = line.lastIndexOf(' ');
        if (space > 0)
            phonemes.insert(QString::fromUtf8(line.left(space)), QJsonArray { line.mid(space + 1).toInt() });
    }
    return QJsonObject {
        { "audio", QJsonObject { { "sample_rate", 22050 }, { "quality", "medium" } } },
        { "espeak", QJsonObject { { "voice", "en-us" } } },
        { "inference", QJsonObject { { "noise_scale", 0.667 }, { "length_scale", 1 }, { "noise_w", 0.8 } } },
        { "phoneme_type", "espeak" },
        { "phoneme_id_map", phonemes },
        { "num_speakers", 1 },
        { "language", QJsonObject { { "code", "en_US" }, { "name_english", "English" } } },
        { "dataset", "test" },
    };
}

class VoiceAddingTest : public ::testing::Test
{
protected:
    VoiceAddingTest()
    {
        folders.setExecutableFolder(SpeechBuild::executableFolder());
        // As at start-up: the packaged voices (the test voice) and the espeak-ng data of the build.
        settings.setAvailableVoiceModels(assets.getAvailableModels());
        settings.setVoiceManagement(assets, engine, picker);
    }

    // The voice in Piper's raw form: the model without metadata, its configuration beside it.
    QString rawVoice(const QString &id, const QJsonObject &config = piperConfiguration())
    {
        const QString model = folders.root() + "/downloads/" + id + ".onnx";
        writeFile(model, readFile(SpeechBuild::fixture("voice_without_metadata.onnx")));
        writeFile(model + ".json", QJsonDocument(config).toJson());
        return model;
    }
    QString models() const { return folders.dataFolder() + "/models"; }
    // What is in the models folder beside the packaged voices: added voices and anything half-made.
    QStringList modelFolders() const
    {
        QStringList out;
        for (const QString &name : QDir(models()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (!VoiceModelAssetService::isKnownVoiceId(name))
                out << name;
        }
        return out;
    }
    QStringList availableIds() const
    {
        QStringList ids;
        for (const auto &voice : settings.availableVoiceModels())
            ids << voice.id;
        return ids;
    }

    TempKnownFolders folders;
    FileAssetStore store { folders };
    VoiceModelAssetService assets { folders, store };
    DatabaseRepository repository { folders.databasesFolder() };
    CacheManager cache { repository, folders };
    SherpaOnnxTtsEngineService engine { cache, SpeechBuild::workerProgram() };
    FakeFilePicker picker;
    LibraryService library { repository, cache };
    SettingsProvider settings { cache, repository, library };
};

TEST_F(VoiceAddingTest, AVoiceAddedThroughTheDialogReadsAChunkAndIsRemovedAgain)
{
    await(settings.loadSettings());
    const QString raw = rawVoice(VoiceId);
    const QStringList before = availableIds();
    QSignalSpy changedLists(&settings, &SettingsProvider::voicesChanged);
    picker.answerWithFile(raw);

    EXPECT_TRUE(await(settings.addVoice()));
    EXPECT_EQ(picker.lastExtensions(), QStringList { "onnx" });
    ASSERT_TRUE(picker.lastRequest().has_value());
    EXPECT_EQ(picker.lastRequest()->title(), "Add a voice");
    EXPECT_EQ(settings.voiceMessage(), "Added Test (en_US).");
    EXPECT_FALSE(settings.isAddingVoice());
    EXPECT_EQ(changedLists.size(), 1);
    // Listed after the packaged voices, before the built-in ones, and removable.
    const QList<VoiceModel> voices = settings.availableVoiceModels();
    const qsizetype at = availableIds().indexOf(VoiceId);
    ASSERT_GE(at, 0);
    EXPECT_EQ(voices.size(), before.size() + 1);
    EXPECT_TRUE(voices[at].isAdded);
    EXPECT_FALSE(voices[at].isBuiltIn());
    EXPECT_TRUE(voices[at + 1].isBuiltIn());
    EXPECT_EQ(voices[at].language, "en_US");
    // The model is the raw one with the metadata appended; tokens.txt is the phoneme map.
    const QByteArray model = readFile(voices[at].modelPath);
    EXPECT_TRUE(model.startsWith(readFile(raw)));
    EXPECT_TRUE(model.contains("has_espeak"));
    const auto lines = [](const QByteArray &bytes) {
        QList<QByteArray> out = bytes.split('\n');
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(lines(readFile(voices[at].tokensPath)), lines(readFile(SpeechBuild::fixture("tokens.txt"))));
    EXPECT_FALSE(modelFolders().join(',').contains(".partial"));

    // Read a chunk with it through the real worker, and make it the selected voice.
    await(engine.initialize(voices[at]));
    const auto chunk = await(engine.synthesizeChunk(0, 7, "A chunk read with an added voice.", VoiceId, 1.0));
    EXPECT_EQ(WavReader::readFormat(QFile::encodeName(chunk.audioPath).toStdString())->sampleRate, 22050);
    // The same chunk read from inside is kept under the voice too, and goes with it.
    const auto tail = await(engine.synthesizeChunk(0, 7, "read with an added voice.", VoiceId + "~from8", 1.0));
    ASSERT_TRUE(QFileInfo::exists(tail.audioPath));
    await(settings.updateVoice(voices[at]));
    EXPECT_EQ(settings.selectedVoice(), VoiceId);

    EXPECT_TRUE(await(settings.removeVoice(VoiceId)));
    EXPECT_FALSE(QFileInfo::exists(models() + "/" + VoiceId));
    EXPECT_FALSE(QFileInfo::exists(chunk.audioPath));
    EXPECT_FALSE(QFileInfo::exists(tail.audioPath));
    EXPECT_EQ(availableIds(), before);
    EXPECT_EQ(changedLists.size(), 2);
    // The selected voice was removed: the first voice of the list takes its place.
    EXPECT_EQ(settings.selectedVoice(), before.first());
    // Packaged and built-in voices cannot be removed.
    EXPECT_FALSE(await(settings.removeVoice(DefaultBuiltInVoiceId)));
    EXPECT_FALSE(await(settings.removeVoice(DefaultVoiceId)));
}

TEST_F(VoiceAddingTest, AVoiceThatCannotBeTakenLeavesNothingBehind)
{
    struct Case
    {
        const char *name;
        std::function<QString()> prepare; // the model file to add
        QString expected; // the start of the message
    };
    QJsonObject textPhonemes = piperConfiguration();
    textPhonemes["phoneme_type"] = "text";
    QJsonObject noEspeakVoice = piperConfiguration();
    noEspeakVoice.remove("espeak");
    const QList<Case> cases {
        { "no configuration beside the model",
          [&] {
              const QString model = rawVoice("lonely");
              QFile::remove(model + ".json");
              return model;
          },
          "The voice cannot be added: The voice's configuration lonely.onnx.json is not "
          "beside the model" },
        { "configuration that is not JSON",
          [&] {
              const QString model = rawVoice("garbled");
              writeFile(model + ".json", "{ not json");
              return model;
          },
          "The voice cannot be added: The voice's .onnx.json is not a Piper "
          "configuration: it is not a JSON object" },
        { "JSON that is no Piper configuration", [&] { return rawVoice("other", noEspeakVoice); },
          "The voice cannot be added: The voice's .onnx.json is not a Piper "
          "configuration: no espeak.voice" },
        { "phonemes other than espeak", [&] { return rawVoice("texty", textPhonemes); },
          "The voice cannot be added: The voice uses text phonemes; only espeak voices "
          "can be read" },
        { "a model sherpa-onnx cannot load",
          [&] {
              const QString model = rawVoice("broken");
              writeFile(model, QByteArray(300'000, '\x42'));
              return model;
          },
          "The voice cannot be added: broken.onnx could not be read as a voice. The file may be damaged or "
          "incomplete, or not a Piper voice." },
        { "the id of a packaged voice", [&] { return rawVoice(DefaultVoiceId); },
          "The voice cannot be added: A voice with the id en_US-amy-medium already exists" },
        { "the id of a built-in voice", [&] { return rawVoice(DefaultBuiltInVoiceId); },
          "The voice cannot be added: A voice with the id flite-cmu_us_rms already "
          "exists" },
    };
    const QStringList before = availableIds();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString model = c.prepare();
        EXPECT_FALSE(await(settings.addVoiceFrom(model)));
        EXPECT_TRUE(settings.voiceMessage().startsWith(c.expected)) << settings.voiceMessage().toStdString();
        // Said for a listener: no names of the program's insides, no talk of downloads.
        for (const char *word : { "Exception", "downloaded" })
            EXPECT_FALSE(settings.voiceMessage().contains(word)) << settings.voiceMessage().toStdString();
        EXPECT_EQ(availableIds(), before);
        EXPECT_TRUE(modelFolders().isEmpty()) << modelFolders().join(',').toStdString();
    }

    // A voice id that exists already because the same voice was added before.
    EXPECT_TRUE(await(settings.addVoiceFrom(rawVoice(VoiceId))));
    EXPECT_FALSE(await(settings.addVoiceFrom(rawVoice(VoiceId))));
    EXPECT_EQ(settings.voiceMessage(),
              "The voice cannot be added: A voice with the id "
              "en_US-test-medium already exists");
    EXPECT_EQ(modelFolders(), QStringList { VoiceId });
}

TEST_F(VoiceAddingTest, ADiskThatFillsWhileCopyingLeavesNoHalfVoice)
{
    const QString raw = rawVoice(VoiceId);
    const QStringList before = availableIds();
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 64 * 1024; // the model is larger
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool added = await(settings.addVoiceFrom(raw));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(added);
    EXPECT_TRUE(settings.voiceMessage().startsWith("The voice cannot be added: Cannot write file: "))
        << settings.voiceMessage().toStdString();
    EXPECT_EQ(availableIds(), before);
    EXPECT_TRUE(modelFolders().isEmpty()) << modelFolders().join(',').toStdString();
    // With room again, the same voice is added.
    EXPECT_TRUE(await(settings.addVoiceFrom(raw)));
}

TEST(PiperVoiceConverterTest, MetadataIsAppendedAsRepeatedField14)
{
    // Field 14, wire type 2 (0x72), then each entry with key (0x0a) and value (0x12).
    EXPECT_EQ(PiperVoiceConverter::metadataBytes({ { "ab", "c" } }),
              QByteArray("\x72\x07\x0a\x02"
                         "ab"
                         "\x12\x01"
                         "c"));
    // Lengths past 127 take a second varint byte.
    const QByteArray value(200, 'v');
    const QByteArray bytes = PiperVoiceConverter::metadataBytes({ { "k", QString::fromLatin1(value) } });
    EXPECT_EQ(bytes.left(3), QByteArray("\x72\xce\x01"));
    EXPECT_EQ(bytes.mid(3, 6), QByteArray("\x0a\x01k\x12\xc8\x01"));
}

} // namespace
