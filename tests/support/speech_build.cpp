// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_build.h"

#include "platform/asset_store.h"
#include "speech/voice_model_asset_service.h"
#include "support/coro_helpers.h"

#include <gtest/gtest.h>

// Gives tests the paths that the build passes in as macros and finds a packaged voice through the
// real asset service. For that search, a folder adapter joins the build's executable folder with
// the test's own writable folders.
QString SpeechBuild::workerProgram()
{
    return QStringLiteral(QUILLWAVE_TEST_TTS_WORKER);
}

QString SpeechBuild::executableFolder()
{
    return QStringLiteral(QUILLWAVE_TEST_EXECUTABLE_FOLDER);
}

QString SpeechBuild::fixture(const QString &name)
{
    // The macro is a string literal, so the slash is joined to it at compile time.
    return QStringLiteral(QUILLWAVE_TEST_SPEECH_FIXTURES "/") + name;
}

namespace {

// The executable folder of the build, the documents and temporary folders of the test.
class BuildAssetFolders : public KnownFolders
{
public:
    explicit BuildAssetFolders(const KnownFolders &test)
        : _test(test)
    {
    }
    QString documentsFolder() const override { return _test.documentsFolder(); }
    QString dataFolder() const override { return _test.dataFolder(); }
    QString cacheFolder() const override { return _test.cacheFolder(); }
    QString temporaryFolder() const override { return _test.temporaryFolder(); }
    QString executableFolder() const override { return SpeechBuild::executableFolder(); }
    QString databasesFolder() const override { return _test.databasesFolder(); }

private:
    // Held by reference, so the test's folders must outlive this object; unpackedVoice() uses it
    // only within its own call.
    const KnownFolders &_test;
};

} // namespace

VoiceModel SpeechBuild::unpackedVoice(const KnownFolders &folders, const QString &id)
{
    BuildAssetFolders buildFolders(folders);
    FileAssetStore store(buildFolders);
    VoiceModelAssetService assets(buildFolders, store);
    const auto models = assets.getAvailableModels();
    for (const auto &model : models) {
        if (model.id == id)
            return model;
    }
    // This marks the test as failed but does not stop it, so the caller goes on with a default
    // VoiceModel.
    ADD_FAILURE() << "voice " << id.toStdString() << " is not packaged by the build";
    return {};
}
