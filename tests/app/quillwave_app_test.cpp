// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillwave_app.h"
#include "models/app_exception.h"
#include "platform/mpv_audio_player.h"
#include "playback/reading_session.h"
#include "support/coro_helpers.h"
#include "support/fake_file_picker.h"
#include "support/speech_build.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// The real services, with a dialog that is never shown and an audio output that makes no sound.
AppPlatform testPlatform()
{
    return AppPlatform { .filePicker = [] { return std::make_unique<FakeFilePicker>(); },
                         .audioPlayer = [] { return std::make_unique<MpvAudioPlayer>("null"); } };
}

// Starts the real window over a root whose folders live in a temporary directory.
class StartupTest : public ::testing::Test
{
protected:
    StartupTest() { folders.setExecutableFolder(SpeechBuild::executableFolder()); }

    void start()
    {
        root = std::make_unique<QuillwaveApp>(folders, platform);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath("qrc:/qt/qml");
        engine->setInitialProperties({ { "app", QVariant::fromValue(root.get()) } });
        engine->load(QUrl("qrc:/qt/qml/Quillwave/qml/Main.qml"));
        ASSERT_EQ(engine->rootObjects().size(), 1);
        root->initState();
    }

    QObject *window() const { return engine->rootObjects().first(); }

    // Under xvfb-run with QUILLWAVE_SCREENSHOTS set to a folder, saves what the window shows, so a
    // person can look at each start-up screen (offscreen has no OpenGL here and draws Material wrongly).
    void screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("QUILLWAVE_SCREENSHOTS");
        auto *quickWindow = qobject_cast<QQuickWindow *>(window());
        if (folder.isEmpty() || !quickWindow)
            return;
        waitUntil([] { return false; }, 300); // let the frame settle
        QDir().mkpath(folder);
        quickWindow->grabWindow().save(QDir(folder).filePath(name + ".png"));
    }
    QString screenName() const
    {
        auto *loader = window()->findChild<QObject *>("startupScreen");
        auto *item = loader ? loader->property("item").value<QObject *>() : nullptr;
        return item ? item->objectName() : QString();
    }
    bool showsText(const QString &objectName, const QString &text) const
    {
        auto *label = window()->findChild<QObject *>(objectName);
        return label && label->property("text").toString() == text;
    }
    void clickRetry()
    {
        auto *button = window()->findChild<QObject *>("retryButton");
        ASSERT_NE(button, nullptr);
        QMetaObject::invokeMethod(button, "clicked");
    }
    void breakDatabase()
    {
        QDir().mkpath(folders.databasesFolder());
        QFile file(QDir(folders.databasesFolder()).filePath("quillwave.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }

    TempKnownFolders folders;
    AppPlatform platform = testPlatform();
    std::unique_ptr<QuillwaveApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace

TEST_F(StartupTest, ShowsLoadingThenTheReadyApplication)
{
    start();
    EXPECT_EQ(screenName(), "loadingScreen");
    screenshot("startup_loading");
    ASSERT_TRUE(waitUntil([&] { return root->status() == QuillwaveApp::Status::Ready; }));
    EXPECT_EQ(screenName(), "readyApp");
    EXPECT_EQ(window()->property("title").toString(), "Quillwave");
    EXPECT_NE(root->dependencies().repository, nullptr);
}

TEST_F(StartupTest, BrokenDatabaseShowsTheDatabaseErrorScreenAndRetryRecovers)
{
    breakDatabase();
    start();
    ASSERT_TRUE(waitUntil([&] { return root->status() == QuillwaveApp::Status::DatabaseError; }));
    EXPECT_EQ(screenName(), "databaseErrorScreen");
    screenshot("startup_database_error");
    // A file that is not a database at all reads as a damaged one: the screen offers the ways out.
    EXPECT_EQ(root->databaseProblem(), QuillwaveApp::DatabaseProblem::Damaged);
    EXPECT_TRUE(showsText("databaseErrorMessage",
                          "The library's database is damaged. Your imported files and their "
                          "audio are safe: choose below how to go on."));

    QFile::remove(QDir(folders.databasesFolder()).filePath("quillwave.db"));
    clickRetry();
    EXPECT_EQ(screenName(), "loadingScreen"); // the retry replaces the error screen at once
    ASSERT_TRUE(waitUntil([&] { return root->status() == QuillwaveApp::Status::Ready; }));
    EXPECT_EQ(screenName(), "readyApp");
}

TEST_F(StartupTest, DatabaseErrorScreenGoesBackToItsButtonWhenRetryYieldsFalse)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Quillwave\n"
                      "DatabaseErrorScreen { errorMessage: 'x'; retryAction: function() { return false } }",
                      QUrl("qrc:/qt/qml/Quillwave/qml/test.qml"));
    std::unique_ptr<QObject> screen(component.create());
    ASSERT_NE(screen, nullptr) << component.errorString().toStdString();
    QMetaObject::invokeMethod(screen.get(), "_handleRetry");
    EXPECT_TRUE(screen->property("_isRetrying").toBool()); // busy until the answer arrives
    EXPECT_TRUE(waitUntil([&] { return !screen->property("_isRetrying").toBool(); }));
}

TEST_F(StartupTest, FailureAfterTheDatabasePhaseShowsItsTextAndRetryRunsAgain)
{
    // An audio output that cannot be opened: the start fails after the database opened.
    auto outputBroken = std::make_shared<bool>(true);
    platform.audioPlayer = [outputBroken]() -> std::unique_ptr<AudioPlayer> {
        if (*outputBroken)
            throw Exception("The audio output cannot be opened");
        return std::make_unique<MpvAudioPlayer>("null");
    };
    start();
    ASSERT_TRUE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }));
    ASSERT_EQ(root->status(), QuillwaveApp::Status::Failed);
    EXPECT_EQ(screenName(), "errorApp");
    screenshot("startup_failed");
    auto *label = window()->findChild<QObject *>("failureText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), root->failureText());
    EXPECT_FALSE(root->failureText().isEmpty());
    EXPECT_EQ(root->settingsProvider(), nullptr);

    *outputBroken = false;
    clickRetry();
    EXPECT_EQ(screenName(), "loadingScreen");
    ASSERT_TRUE(waitUntil([&] { return root->status() == QuillwaveApp::Status::Ready; }, 60000));
    EXPECT_NE(root->readerProvider(), nullptr);
}

TEST_F(StartupTest, AFirstStartWithoutPiperVoicesReadsWithTheBuiltInVoices)
{
    // A program folder that packages no voice at all is a build made without Piper voices.
    QTemporaryDir empty;
    folders.setExecutableFolder(empty.path());
    start();
    ASSERT_TRUE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }, 60000));
    ASSERT_EQ(root->status(), QuillwaveApp::Status::Ready) << root->failureText().toStdString();
    const QList<VoiceModel> voices = root->dependencies().availableVoiceModels;
    ASSERT_FALSE(voices.isEmpty());
    EXPECT_EQ(voices.first().id, DefaultBuiltInVoiceId);
    for (const auto &voice : voices)
        EXPECT_TRUE(voice.isBuiltIn()) << voice.id.toStdString();
    // The saved voice (the fresh settings' Piper voice) is not there: reading falls back to it.
    EXPECT_EQ(root->dependencies().readingSession->voiceId(), DefaultBuiltInVoiceId);
}
