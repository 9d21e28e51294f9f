// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillwave_app.h"
#include "models/app_exception.h"
#include "support/coro_helpers.h"
#include "support/temp_known_folders.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// Starts the real window over a root whose folders live in a temporary directory.
class StartupTest : public ::testing::Test
{
protected:
    void start()
    {
        root = std::make_unique<QuillwaveApp>(folders);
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
    EXPECT_TRUE(showsText("databaseErrorMessage",
                          "The database could not be prepared. Schema initialization or migration failed."));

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
                      "DatabaseErrorScreen { errorMessage: 'x'; onRetry: function() { return false } }",
                      QUrl("qrc:/qt/qml/Quillwave/qml/test.qml"));
    std::unique_ptr<QObject> screen(component.create());
    ASSERT_NE(screen, nullptr) << component.errorString().toStdString();
    QMetaObject::invokeMethod(screen.get(), "_handleRetry");
    EXPECT_TRUE(screen->property("_isRetrying").toBool()); // busy until the answer arrives
    EXPECT_TRUE(waitUntil([&] { return !screen->property("_isRetrying").toBool(); }));
}

TEST_F(StartupTest, FailureAfterTheDatabasePhaseShowsItsTextAndRetryRunsAgain)
{
    int runs = 0;
    bool fail = true;
    root = nullptr;
    start();
    // Replace the root's later steps before the first run completes its database phase.
    root->setLaterSteps([&](AppDependencies &) -> QCoro::Task<> {
        ++runs;
        if (fail)
            throw Exception("voice model files are missing");
        co_return;
    });
    ASSERT_TRUE(waitUntil([&] { return root->status() != QuillwaveApp::Status::Initializing; }));
    ASSERT_EQ(root->status(), QuillwaveApp::Status::Failed);
    EXPECT_EQ(screenName(), "errorApp");
    screenshot("startup_failed");
    EXPECT_TRUE(showsText("failureText", "Exception: voice model files are missing"));

    fail = false;
    clickRetry();
    EXPECT_EQ(screenName(), "loadingScreen");
    ASSERT_TRUE(waitUntil([&] { return root->status() == QuillwaveApp::Status::Ready; }));
    EXPECT_EQ(runs, 2);
}
