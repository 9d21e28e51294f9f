// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"
#include "support/document_fixtures.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The order counts: the tests compare the offered voices with this list position by position, and
// the first entry is the voice expected as the default.
const QStringList Ids { "en_US-amy-medium", "en_US-lessac-medium", "en_US-joe-medium", "en_GB-alan-medium" };

using fixtures::readFile;
using fixtures::writeFile;

// A packaged program in a temporary folder: small stand-ins for the voices and an espeak-ng-data tree.
class VoiceModelAssetServiceTest : public ::testing::Test
{
protected:
    // The members are already built when this body runs, so the service exists before the program
    // folder is set and before the voice files are written. The tests rely on it looking at the
    // disk when it is asked, not when it is constructed.
    VoiceModelAssetServiceTest()
    {
        folders.setExecutableFolder(program.path());
        for (const auto &id : Ids) {
            writeFile(assetPath(id, id + ".onnx"), "model of " + id.toUtf8());
            writeFile(assetPath(id, "tokens.txt"), "_ 0\n");
        }
        // The data tree lies in the folder of the first voice, so deleting that folder takes the
        // pronunciation data away from the other voices too.
        writeFile(packagedData() + "/phondata", "phondata");
        writeFile(packagedData() + "/voices/!v/f1", "variant");
        writeFile(packagedData() + "/en_dict", "dictionary");
        // QFile::link takes the target first and the name of the link second, so link_to_dict
        // points to en_dict.
        QFile::link(packagedData() + "/en_dict", packagedData() + "/link_to_dict");
    }

    // Every voice of the worker: Flite's English ones, then espeak-ng's.
    QList<VoiceModel> builtIn() const { return VoiceModelAssetService::builtInVoices() + service.espeakVoices(); }
    QString assetPath(const QString &id, const QString &file) const
    {
        return program.path() + "/data/app_assets/assets/models/" + id + "/" + file;
    }
    QString packagedData() const { return assetPath("en_US-amy-medium", "espeak-ng-data"); }
    QString packaged(const QString &id, const QString &file) const { return assetPath(id, file); }
    // Every file below the test's own folders (documents, data, cache, temporary).
    QStringList filesWritten() const
    {
        // An empty result means that no file was written below the root. Hidden files are asked
        // for as well, so a file whose name starts with a dot would also show up.
        QStringList files;
        QDirIterator it(folders.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QTemporaryDir program;
    // The store and the service are built from this object, so it has to be declared before them.
    // Members are destroyed in reverse order, which keeps it alive until both are gone.
    TempKnownFolders folders;
    FileAssetStore store { folders };
    VoiceModelAssetService service { folders, store };
};

TEST_F(VoiceModelAssetServiceTest, PackagedVoicesAreReadWhereTheProgramIsInstalled)
{
    const VoiceModel model = service.defaultVoice();
    // The whole model is compared, so a wrong path in one field is enough to fail, even when id
    // and name are right.
    EXPECT_EQ(model,
              (VoiceModel { "en_US-amy-medium", "Amy (US English)", "en_US", packaged(Ids[0], Ids[0] + ".onnx"),
                            packaged(Ids[0], "tokens.txt"), packagedData() }));

    const auto available = service.getAvailableModels();
    // The packaged Piper voices first, then the built-in ones.
    ASSERT_EQ(available.size(), 4 + builtIn().size());
    EXPECT_EQ(available.mid(4), builtIn());
    const QStringList names { "Amy (US English)", "Lessac (US English)", "Joe (US English)", "Alan (British English)" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(available[i].id, Ids[i]);
        EXPECT_EQ(available[i].name, names[i]);
        EXPECT_EQ(available[i].dataDir, packagedData());
        // Reading through the returned path shows that it leads to this voice's own file: the
        // content carries the id, so two swapped voices would be noticed.
        EXPECT_EQ(readFile(available[i].modelPath), "model of " + Ids[i].toUtf8());
        EXPECT_EQ(readFile(available[i].tokensPath), "_ 0\n");
    }
    EXPECT_EQ(available[3].language, "en_GB");
    // Nothing was copied: no first start can be cut short or fill the disk with it.
    EXPECT_EQ(filesWritten(), QStringList());
}

TEST_F(VoiceModelAssetServiceTest, AVoiceMissingAFileIsLeftOut)
{
    // One voice loses its model and another its tokens, which shows that the lack of either file
    // is enough to drop a voice.
    QFile::remove(assetPath("en_US-joe-medium", "en_US-joe-medium.onnx"));
    QFile::remove(assetPath("en_GB-alan-medium", "tokens.txt"));

    QStringList ids;
    for (const auto &model : service.getAvailableModels())
        ids << model.id;
    EXPECT_EQ(ids.mid(0, 2), (QStringList { "en_US-amy-medium", "en_US-lessac-medium" }));
    EXPECT_EQ(ids.size(), 2 + builtIn().size());

    // Without the pronunciation data no Piper voice can speak: the built-in ones read.
    QFile::remove(packagedData() + "/phondata");
    // The model and tokens of the first two voices are still in place here, so the missing
    // phondata alone removes them.
    EXPECT_EQ(service.getAvailableModels(), builtIn());
    EXPECT_EQ(service.defaultVoice().id, DefaultBuiltInVoiceId);
}

TEST_F(VoiceModelAssetServiceTest, ABuildWithoutPiperVoicesReadsWithTheBuiltInVoices)
{
    for (const auto &id : Ids)
        QDir(program.path() + "/data/app_assets/assets/models/" + id).removeRecursively();
    // Voices an earlier version unpacked into the data folder are not this build's to offer.
    writeFile(folders.dataFolder() + "/models/" + Ids[0] + "/" + Ids[0] + ".onnx", "stale");
    writeFile(folders.dataFolder() + "/models/" + Ids[0] + "/tokens.txt", "stale");

    const VoiceModel model = service.defaultVoice();
    EXPECT_EQ(model.id, DefaultBuiltInVoiceId);
    EXPECT_EQ(model.name, "Built-in: US English, male");
    EXPECT_TRUE(model.isBuiltIn());
    EXPECT_EQ(service.getAvailableModels(), builtIn());
}

TEST_F(VoiceModelAssetServiceTest, AnAddedVoiceIsNamedWithoutItsLanguage)
{
    // Each list shows the language beside the name: a name that carries it too (as earlier versions
    // stored it) would show it twice.
    struct Case
    {
        const char *stored;
        const char *shown;
    };
    // The suffix is cut when it matches the voice's own language, en_US in each case. So (de_DE)
    // stays, and so does a name that would be empty without its suffix.
    const QList<Case> cases { { "Tonetest (en_US)", "Tonetest" },
                              { "Tonetest", "Tonetest" },
                              { "Tonetest (de_DE)", "Tonetest (de_DE)" },
                              { " (en_US)", " (en_US)" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString folder = service.getModelDirectory("tonetest");
        // The cases share one folder, so it is emptied first and no file of the previous case can
        // influence the next.
        QDir(folder).removeRecursively();
        writeFile(folder + "/tonetest.onnx", "model");
        writeFile(folder + "/tokens.txt", "_ 0\n");
        // The name goes into the JSON text without escaping, so a stored name in the table must
        // not contain quotes or backslashes.
        writeFile(
            folder + "/voice.json",
            QStringLiteral("{\"name\": \"%1\", \"language\": \"en_US\"}").arg(QString::fromUtf8(c.stored)).toUtf8());
        const auto available = service.getAvailableModels();
        const auto added
            = std::find_if(available.cbegin(), available.cend(), [](const VoiceModel &v) { return v.isAdded; });
        // This has to stop the test when no added voice is found, because the end iterator must
        // not be dereferenced below.
        ASSERT_NE(added, available.cend());
        EXPECT_EQ(added->name, c.shown);
        EXPECT_EQ(added->language, "en_US");
    }
}

TEST_F(VoiceModelAssetServiceTest, BuiltInVoicesHaveStableIdsAndPlainNames)
{
    QStringList ids;
    QStringList names;
    for (const auto &voice : VoiceModelAssetService::builtInVoices()) {
        ids << voice.id;
        names << voice.name;
        EXPECT_TRUE(voice.isBuiltIn());
        // The model path of a Flite voice is its id without the prefix: flite-cmu_us_rms gives
        // cmu_us_rms. No file is involved, which is why the other two paths are empty.
        EXPECT_EQ(voice.modelPath, voice.id.mid(QStringLiteral("flite-").size()));
        EXPECT_TRUE(voice.tokensPath.isEmpty() && voice.dataDir.isEmpty());
    }
    // The ids are written out instead of being derived, so renaming or reordering a voice fails
    // here. The first one must stay the built-in default.
    EXPECT_EQ(ids, (QStringList { "flite-cmu_us_rms", "flite-cmu_us_slt", "flite-cmu_us_awb", "flite-cmu_us_kal16" }));
    EXPECT_EQ(ids.first(), DefaultBuiltInVoiceId);
    for (const auto &name : names)
        EXPECT_TRUE(name.startsWith("Built-in: ")) << name.toStdString();
}

} // namespace
