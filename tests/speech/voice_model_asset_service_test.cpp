// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList Ids { "en_US-amy-medium", "en_US-lessac-medium", "en_US-joe-medium", "en_GB-alan-medium" };

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A packaged program in a temporary folder: small stand-ins for the voices and an espeak-ng-data tree.
class VoiceModelAssetServiceTest : public ::testing::Test
{
protected:
    VoiceModelAssetServiceTest()
    {
        folders.setExecutableFolder(program.path());
        for (const auto &id : Ids) {
            writeFile(assetPath(id, id + ".onnx"), "model of " + id.toUtf8());
            writeFile(assetPath(id, "tokens.txt"), "_ 0\n");
        }
        writeFile(packagedData() + "/phondata", "phondata");
        writeFile(packagedData() + "/voices/!v/f1", "variant");
        writeFile(packagedData() + "/en_dict", "dictionary");
        QFile::link(packagedData() + "/en_dict", packagedData() + "/link_to_dict");
    }

    QString assetPath(const QString &id, const QString &file) const
    {
        return program.path() + "/data/app_assets/assets/models/" + id + "/" + file;
    }
    QString packagedData() const { return assetPath("en_US-amy-medium", "espeak-ng-data"); }
    QString models() const { return folders.documentsFolder() + "/models"; }
    QString installed(const QString &id, const QString &file) const { return models() + "/" + id + "/" + file; }
    QString installedData() const { return models() + "/en_US-amy-medium/espeak-ng-data"; }

    QTemporaryDir program;
    TempKnownFolders folders;
    FileAssetStore store { folders };
    VoiceModelAssetService service { folders, store };
};

TEST_F(VoiceModelAssetServiceTest, FirstStartUnpacksEveryVoiceAndTheSharedData)
{
    const VoiceModel model = await(service.ensureDefaultModelExtracted());
    EXPECT_EQ(model,
              (VoiceModel { "en_US-amy-medium", "Amy (US English)", "en_US", installed(Ids[0], Ids[0] + ".onnx"),
                            installed(Ids[0], "tokens.txt"), installedData() }));
    await(service.ensureAllModelsExtracted());

    const auto available = service.getAvailableModels();
    // The packaged Piper voices first, then the built-in ones.
    ASSERT_EQ(available.size(), 8);
    EXPECT_EQ(available.mid(4), VoiceModelAssetService::builtInVoices());
    const QStringList names { "Amy (US English)", "Lessac (US English)", "Joe (US English)", "Alan (British English)" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(available[i].id, Ids[i]);
        EXPECT_EQ(available[i].name, names[i]);
        EXPECT_EQ(available[i].dataDir, installedData());
        EXPECT_EQ(readFile(available[i].modelPath), "model of " + Ids[i].toUtf8());
        EXPECT_EQ(readFile(available[i].tokensPath), "_ 0\n");
    }
    EXPECT_EQ(available[3].language, "en_GB");
    EXPECT_EQ(readFile(installedData() + "/voices/!v/f1"), "variant");
    EXPECT_EQ(readFile(installedData() + "/en_dict"), "dictionary");
    EXPECT_FALSE(QFileInfo::exists(installedData() + "/link_to_dict"));
}

TEST_F(VoiceModelAssetServiceTest, OtherVoicesAreRefreshedOnlyWhenTheirSizeDiffers)
{
    await(service.ensureAllModelsExtracted());
    const QString lessac = installed("en_US-lessac-medium", "en_US-lessac-medium.onnx");
    const QString joe = installed("en_US-joe-medium", "en_US-joe-medium.onnx");
    writeFile(lessac, "short");
    writeFile(installed("en_US-lessac-medium", "tokens.txt"), "stale tokens");
    const QByteArray sameSize(readFile(joe).size(), 'x');
    writeFile(joe, sameSize);

    await(service.ensureAllModelsExtracted());

    EXPECT_EQ(readFile(lessac), "model of en_US-lessac-medium");
    EXPECT_EQ(readFile(installed("en_US-lessac-medium", "tokens.txt")), "_ 0\n");
    EXPECT_EQ(readFile(joe), sameSize);
}

TEST_F(VoiceModelAssetServiceTest, MissingTokensAreWrittenAgainWithTheirModel)
{
    await(service.ensureAllModelsExtracted());
    QFile::remove(installed("en_GB-alan-medium", "tokens.txt"));
    QFile::remove(installed("en_US-amy-medium", "tokens.txt"));
    writeFile(installed("en_US-amy-medium", "en_US-amy-medium.onnx"), "old default");

    await(service.ensureAllModelsExtracted());

    EXPECT_EQ(readFile(installed("en_GB-alan-medium", "tokens.txt")), "_ 0\n");
    EXPECT_EQ(readFile(installed("en_US-amy-medium", "tokens.txt")), "_ 0\n");
    EXPECT_EQ(readFile(installed("en_US-amy-medium", "en_US-amy-medium.onnx")), "model of en_US-amy-medium");
}

TEST_F(VoiceModelAssetServiceTest, DataWithoutPhondataIsCopiedAgainOverItself)
{
    await(service.ensureDefaultModelExtracted());
    QFile::remove(installedData() + "/phondata");
    QFile::remove(installedData() + "/voices/!v/f1");
    writeFile(installedData() + "/en_dict", "changed");

    await(service.ensureDefaultModelExtracted());

    EXPECT_EQ(readFile(installedData() + "/phondata"), "phondata");
    EXPECT_EQ(readFile(installedData() + "/voices/!v/f1"), "variant");
    EXPECT_EQ(readFile(installedData() + "/en_dict"), "dictionary");

    // With phondata present the copy counts as complete.
    QFile::remove(installedData() + "/en_dict");
    await(service.ensureDefaultModelExtracted());
    EXPECT_FALSE(QFileInfo::exists(installedData() + "/en_dict"));
}

TEST_F(VoiceModelAssetServiceTest, ACopyCutOffByACrashIsNeverTakenForTheData)
{
    // What a first start killed while copying leaves: the copy beside its place, phondata and all.
    writeFile(installedData() + ".partial/phondata", "phondata");
    writeFile(installedData() + ".partial/stale", "from the cut-off copy");

    await(service.ensureDefaultModelExtracted());

    EXPECT_FALSE(QFileInfo::exists(installedData() + ".partial"));
    EXPECT_EQ(readFile(installedData() + "/phondata"), "phondata");
    EXPECT_EQ(readFile(installedData() + "/voices/!v/f1"), "variant");
    EXPECT_EQ(readFile(installedData() + "/en_dict"), "dictionary");
    EXPECT_FALSE(QFileInfo::exists(installedData() + "/stale"));
}

TEST_F(VoiceModelAssetServiceTest, MissingPackagedDataFailsTheDefaultVoice)
{
    QDir(packagedData()).removeRecursively();
    const QString expected = "Exception: espeak-ng-data not found in app bundle at: " + packagedData();
    EXPECT_EQ(awaitFailure(service.ensureDefaultModelExtracted()), expected);
    EXPECT_EQ(awaitFailure(service.ensureAllModelsExtracted()), expected);
}

TEST_F(VoiceModelAssetServiceTest, AVoiceThatCannotBeUnpackedIsLeftOut)
{
    QFile::remove(assetPath("en_US-joe-medium", "en_US-joe-medium.onnx"));
    await(service.ensureAllModelsExtracted());

    QStringList ids;
    for (const auto &model : service.getAvailableModels())
        ids << model.id;
    EXPECT_EQ(ids.mid(0, 3), (QStringList { "en_US-amy-medium", "en_US-lessac-medium", "en_GB-alan-medium" }));
    EXPECT_EQ(ids.size(), 3 + VoiceModelAssetService::builtInVoices().size());
}

TEST_F(VoiceModelAssetServiceTest, AModelWithoutTokensIsStillListed)
{
    writeFile(installed("en_US-joe-medium", "en_US-joe-medium.onnx"), "model");
    const auto available = service.getAvailableModels();
    ASSERT_EQ(available.size(), 1 + VoiceModelAssetService::builtInVoices().size());
    EXPECT_EQ(available[0].id, "en_US-joe-medium");
    EXPECT_FALSE(service.isDefaultModelExtracted());
}

TEST_F(VoiceModelAssetServiceTest, ABuildWithoutPiperVoicesReadsWithTheBuiltInVoices)
{
    for (const auto &id : Ids)
        QDir(program.path() + "/data/app_assets/assets/models/" + id).removeRecursively();
    writeFile(packagedData() + "/phondata", "phondata");
    // Voices unpacked by an earlier build that packaged them (the old test voice) stay unoffered.
    writeFile(installed(Ids[0], Ids[0] + ".onnx"), "stale");
    writeFile(installed(Ids[1], Ids[1] + ".onnx"), "stale");

    const VoiceModel model = await(service.ensureDefaultModelExtracted());
    EXPECT_EQ(model.id, DefaultBuiltInVoiceId);
    EXPECT_EQ(model.name, "Built-in: US English, male");
    EXPECT_TRUE(model.isBuiltIn());
    await(service.ensureAllModelsExtracted());
    // The espeak-ng data is unpacked all the same: a Piper voice added later needs it.
    EXPECT_EQ(readFile(installedData() + "/phondata"), "phondata");
    EXPECT_EQ(service.getAvailableModels(), VoiceModelAssetService::builtInVoices());

    // Without the data either, the first start still goes on with the built-in voices.
    TempKnownFolders fresh;
    fresh.setExecutableFolder(program.path());
    QDir(packagedData()).removeRecursively();
    FileAssetStore freshStore { fresh };
    VoiceModelAssetService freshService { fresh, freshStore };
    EXPECT_EQ(await(freshService.ensureDefaultModelExtracted()).id, DefaultBuiltInVoiceId);
    await(freshService.ensureAllModelsExtracted());
}

TEST_F(VoiceModelAssetServiceTest, BuiltInVoicesHaveStableIdsAndPlainNames)
{
    QStringList ids;
    QStringList names;
    for (const auto &voice : VoiceModelAssetService::builtInVoices()) {
        ids << voice.id;
        names << voice.name;
        EXPECT_TRUE(voice.isBuiltIn());
        EXPECT_EQ(voice.modelPath, voice.id.mid(QStringLiteral("flite-").size()));
        EXPECT_TRUE(voice.tokensPath.isEmpty() && voice.dataDir.isEmpty());
    }
    EXPECT_EQ(ids, (QStringList { "flite-cmu_us_rms", "flite-cmu_us_slt", "flite-cmu_us_awb", "flite-cmu_us_kal16" }));
    EXPECT_EQ(ids.first(), DefaultBuiltInVoiceId);
    for (const auto &name : names)
        EXPECT_TRUE(name.startsWith("Built-in: ")) << name.toStdString();
}

} // namespace
