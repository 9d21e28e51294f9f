// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillwave_app.h"
#include "platform/mpv_audio_player.h"
#include "playback/reading_session.h"
#include "speech/voice_model_asset_service.h"
#include "storage/database_repository.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <gtest/gtest.h>

namespace {

// The whole start-up sequence with the real services, over a database prepared beforehand.
class ServiceWiringTest : public ::testing::Test
{
protected:
    // The folders are passed on in start(), so a test that wants another program folder must
    // change it before that call.
    ServiceWiringTest() { folders.setExecutableFolder(SpeechBuild::executableFolder()); }

    // Writes through a repository of its own, which is destroyed on return, so the settings are
    // stored before start() opens the same database. Call it before start(), since the saved voice
    // and speed are applied during start-up.
    void saveSettings(const AppSettings &settings)
    {
        DatabaseRepository repository(folders.databasesFolder());
        await(repository.updateSettings(settings));
    }

    void start()
    {
        root = std::make_unique<QuillwaveApp>(
            folders,
            AppPlatform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                          .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } });
        root->initState();
        // Waits for any end of the initializing state rather than for Ready, so that a failed
        // start stops the wait at once and the next check can print its failure text.
        ASSERT_TRUE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }, 60000));
        ASSERT_EQ(root->status(), QuillwaveApp::Status::Ready) << root->failureText().toStdString();
    }
    // Usable only after a successful start(), and the reference must not be kept once root is
    // reset.
    ReadingSession &controller() const { return *root->dependencies().readingSession; }

    // Outlives root because members are destroyed in reverse order, so the folders remain until
    // the application is gone.
    TempKnownFolders folders;
    std::unique_ptr<QuillwaveApp> root;
};

// The id doubles as the name, which is enough for tests that tell voices apart by id alone.
VoiceModel model(const QString &id)
{
    return VoiceModel { .id = id, .name = id, .language = "en_US" };
}

} // namespace

TEST_F(ServiceWiringTest, FreshStartUnpacksTheVoicesAndProvidesTheModels)
{
    start();
    const AppDependencies &d = root->dependencies();
    // The four packaged (test) voices, then the built-in ones: Flite's English, then espeak-ng's.
    const QList<VoiceModel> builtIn = VoiceModelAssetService::builtInVoices();
    // Guards the slicing below. With n built-in voices, positions 4 to 4 + n - 1 must equal that
    // list in the same order, and everything from 4 + n on must belong to espeak.
    ASSERT_GT(d.availableVoiceModels.size(), 8);
    EXPECT_EQ(d.availableVoiceModels.mid(4, builtIn.size()), builtIn);
    for (const auto &voice : d.availableVoiceModels.mid(4 + builtIn.size()))
        EXPECT_EQ(voice.engine, VoiceEngine::espeak) << voice.id.toStdString();
    EXPECT_EQ(d.availableVoiceModels.first().id, "en_US-amy-medium");
    // Being listed is not enough: the model must be on disk after the start.
    EXPECT_TRUE(QFile::exists(d.availableVoiceModels.first().modelPath));
    EXPECT_EQ(controller().voiceId(), "en_US-amy-medium");
    EXPECT_EQ(controller().speed(), 1.0);
    ASSERT_NE(root->settingsProvider(), nullptr);
    ASSERT_NE(root->libraryProvider(), nullptr);
    ASSERT_NE(root->readerProvider(), nullptr);
    EXPECT_EQ(root->settingsProvider()->availableVoiceModels(), d.availableVoiceModels);
    EXPECT_TRUE(root->settingsProvider()->canAddVoices());
    EXPECT_EQ(root->readerProvider()->currentVoiceId(), "en_US-amy-medium");
}

TEST_F(ServiceWiringTest, SavedVoiceSpeedAndThemeAreApplied)
{
    saveSettings(
        AppSettings().copyWith({ .selectedVoice = "en_US-lessac-medium", .speechRate = 1.5, .theme = "dark" }));
    start();
    EXPECT_EQ(controller().voiceId(), "en_US-lessac-medium");
    ASSERT_TRUE(controller().selectedVoiceModel().has_value());
    EXPECT_EQ(controller().selectedVoiceModel()->id, "en_US-lessac-medium");
    EXPECT_EQ(controller().speed(), 1.5);
    EXPECT_EQ(root->readerProvider()->currentSpeed(), 1.5);
    // The theme may reach the provider later than the Ready status, so this waits, while voice and
    // speed are already in place and are read directly.
    ASSERT_TRUE(waitUntil([&] { return root->settingsProvider()->darkTheme(); }));
}

// 1.3 lies between 1.0 and 1.5, which are both used as speeds elsewhere in these tests, so being
// within a range does not make a speed acceptable. The ignored value leaves the session at 1.0.
TEST_F(ServiceWiringTest, MissingVoiceFallsBackWithoutTouchingTheSettingsAndBadSpeedIsIgnored)
{
    saveSettings(AppSettings().copyWith({ .selectedVoice = "en_US-nobody-medium", .speechRate = 1.3 }));
    start();
    EXPECT_EQ(controller().voiceId(), "en_US-amy-medium");
    EXPECT_EQ(controller().speed(), 1.0);
    // Read back from the database: the fallback changes only what the session uses, and the absent
    // voice is still the saved choice.
    EXPECT_EQ(await(root->dependencies().repository->getSettings()).selectedVoice, "en_US-nobody-medium");
}

TEST_F(ServiceWiringTest, WhatAnImportCutOffLeftIsRemovedOnlyByTheInstanceHoldingTheLibrary)
{
    // A document whose chunks were never stored, and a copy no document refers to.
    const QString imports = QDir(folders.dataFolder()).filePath("imports");
    QDir().mkpath(imports);
    const QString stray = QDir(imports).filePath("1700000000000_stray.txt");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind,
    // which is all the test needs.
    QFile(stray).open(QIODevice::WriteOnly);
    // Both were marked by the imports that made them; a copy nobody marked is never taken.
    QDir().mkpath(imports + "/.unfinished");
    // A marker carries the same file name as the copy it stands for. The second one belongs to the
    // document inserted below, whose copy is never created, so that import is represented by its
    // marker and its database row alone.
    QFile(imports + "/.unfinished/1700000000000_stray.txt").open(QIODevice::WriteOnly);
    QFile(imports + "/.unfinished/1700000000001_cut.txt").open(QIODevice::WriteOnly);
    const QString unmarked = QDir(imports).filePath("1700000000002_unmarked.txt");
    QFile(unmarked).open(QIODevice::WriteOnly);
    qint64 cut = 0;
    {
        // The inner scope closes this repository before the application opens the database.
        DatabaseRepository repository(folders.databasesFolder());
        const LocalDateTime now = LocalDateTime::now();
        // Promises nine chunks while none is inserted, which is what makes the document look cut
        // off.
        cut = await(
            repository.insertDocument(Document { .title = "cut",
                                                 .originalFileName = "cut.txt",
                                                 .localFilePath = QDir(imports).filePath("1700000000001_cut.txt"),
                                                 .importedAt = now,
                                                 .updatedAt = now,
                                                 .totalChunks = 9 }));
    }

    // Another instance runs on the same library: this may be its import in progress.
    QLockFile other(QDir(folders.databasesFolder()).filePath("quillwave.lock"));
    // A timeout of 0 means the lock is taken at once or not at all. While this object holds it,
    // the application still has to become ready, but it must leave the marked document and copy
    // alone.
    ASSERT_TRUE(other.tryLock(0));
    start();
    EXPECT_TRUE(await(root->dependencies().repository->getDocument(cut)).has_value());
    EXPECT_TRUE(QFile::exists(stray));

    // The order matters: the first instance goes, then the lock is released, and only then does a
    // new instance start, which can now hold the library and clean up.
    root.reset();
    other.unlock();
    start();
    EXPECT_FALSE(await(root->dependencies().repository->getDocument(cut)).has_value());
    EXPECT_FALSE(QFile::exists(stray));
    EXPECT_TRUE(QFile::exists(unmarked));
}

// An exact id match wins, an unknown id such as "zzz" gives the first voice, and an empty list
// gives no voice at all.
TEST(StartupVoice, ChoiceTable)
{
    const QList<VoiceModel> models { model("a"), model("b") };
    EXPECT_EQ(QuillwaveApp::chooseStartupVoice(models, "b")->id, "b");
    EXPECT_EQ(QuillwaveApp::chooseStartupVoice(models, "zzz")->id, "a");
    EXPECT_FALSE(QuillwaveApp::chooseStartupVoice({}, "b").has_value());
}
