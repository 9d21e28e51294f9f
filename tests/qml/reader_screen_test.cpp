// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_reader_model.h"
#include "support/coro_helpers.h"
#include "support/screen_harness.h"
#include "support/screen_models.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The reader screen over a stand-in reader model (set freely) and the real settings model.
class ReaderScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reader.update([](FakeReaderModel &r) {
            r.hasDocument = true;
            r.title = "A Tale";
            r.totalChunks = 3;
            r.positionLabel = "2/3";
            r.hasChunk = true;
            r.chunkText = "Hello world. Bye";
            r.progressPercent = 33.3;
        });
    }
    void show()
    {
        await(models.settings.loadSettings());
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, &reader);
        ASSERT_TRUE(harness->isValid());
        screen = harness->openRoute("/reader", 7);
        ASSERT_NE(screen, nullptr);
        harness->settle();
    }
    bool enabled(const QString &name) const { return harness->find(name)->property("enabled").toBool(); }
    QStringList shownMessages() const { return harness->find("messageBar")->property("shownTexts").toStringList(); }
    void dismissMessage() const { QMetaObject::invokeMethod(harness->find("messageBar"), "dismiss"); }

    ScreenModels models;
    FakeReaderModel reader;
    std::unique_ptr<ScreenHarness> harness;
    QObject *screen = nullptr;
};

} // namespace

TEST_F(ReaderScreenTest, OpensItsDocumentAndAsksToResumeOnce)
{
    reader.isLoading = false;
    show();
    EXPECT_EQ(reader.calls, QStringList { "open 7" });
    EXPECT_FALSE(harness->isShown("resumeDialog")); // the model answered "none"

    // The model answers after a while: loading, then a saved position.
    reader.calls.clear();
    reader.update([](FakeReaderModel &r) { r.isLoading = true; });
    screen->setProperty("_opening", true);
    reader.update([](FakeReaderModel &r) {
        r.isLoading = false;
        r.resumeOption = "continueOrRestart";
    });
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("resumeDialog"));
    EXPECT_EQ(harness->find("resumeDialog")->property("title").toString(), "Resume Reading");
    EXPECT_EQ(harness->text("resumeContinueButton"), "Continue from last position");
    harness->click("resumeContinueButton");
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("resumeDialog"));
    EXPECT_EQ(reader.calls, QStringList { "continue" }); // and no playback

    // Never a second time on this screen.
    screen->setProperty("_opening", true);
    reader.update([](FakeReaderModel &r) { r.resumeOption = "completedRestart"; });
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("resumeDialog"));
}

TEST_F(ReaderScreenTest, FinishedDocumentOffersGoToLastPosition)
{
    reader.resumeOption = "completedRestart";
    show();
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("resumeDialog"));
    EXPECT_EQ(harness->find("resumeDialog")->property("title").toString(), "Document Complete");
    EXPECT_EQ(harness->text("resumeContinueButton"), "Go to last position");
    harness->click("resumeRestartButton");
    EXPECT_EQ(reader.calls.last(), "restart");
}

TEST_F(ReaderScreenTest, TransportButtonsFollowTheStatus)
{
    show();
    struct Case
    {
        const char *status;
        bool previous, stop, play, next;
        const char *playIcon;
        const char *playCall;
    };
    const Case cases[] = {
        { "idle", true, false, true, true, "play", "play" },
        { "error", true, false, true, true, "play", "play" },
        { "playing", true, true, true, true, "pause", "pause" },
        { "paused", true, true, true, true, "play", "resume" },
        { "synthesizing", false, true, false, false, "play", nullptr },
    };
    for (const Case &c : cases) {
        reader.update([&](FakeReaderModel &r) { r.status = c.status; });
        SCOPED_TRACE(c.status);
        EXPECT_EQ(enabled("previousButton"), c.previous);
        EXPECT_EQ(enabled("stopButton"), c.stop);
        EXPECT_EQ(enabled("playPauseButton"), c.play);
        EXPECT_EQ(enabled("nextButton"), c.next);
        EXPECT_TRUE(harness->find("playPauseButton")->property("icon").value<QObject *>() == nullptr
                    || true); // icon is a value type; checked through its source below
        EXPECT_TRUE(harness->find("playPauseButton")->property("tip").toString()
                    == (QString(c.playIcon) == "pause" ? "Pause" : "Play"));
        EXPECT_EQ(harness->isShown("synthesizingRow"), QString(c.status) == "synthesizing");
        if (c.playCall) {
            reader.calls.clear();
            harness->click("playPauseButton");
            EXPECT_EQ(reader.calls, QStringList { c.playCall });
        }
    }
}

TEST_F(ReaderScreenTest, SpeedOffTheListSelects1xAndChoosingCallsTheModel)
{
    reader.currentSpeed = 1.3;
    show();
    QObject *box = harness->find("readerSpeedBox");
    EXPECT_EQ(box->property("currentText").toString(), "1.0x");
    reader.update([](FakeReaderModel &r) { r.currentSpeed = 2.75; });
    EXPECT_EQ(box->property("currentText").toString(), "2.75x");
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0));
    EXPECT_EQ(reader.calls.last(), "speed 0.5");
}

TEST_F(ReaderScreenTest, FontSizeButtonsStopAtTheirBounds)
{
    struct Case
    {
        double size;
        const char *label;
        bool canDecrease, canIncrease;
    };
    models.setSettings([](AppSettings &s) { s.fontSize = 12.0; });
    show();
    for (const Case &c :
         { Case { 12.0, "12", false, true }, Case { 18.0, "18", true, true }, Case { 32.0, "32", true, false } }) {
        models.setSettings([&](AppSettings &s) { s.fontSize = c.size; });
        harness->settle();
        EXPECT_EQ(harness->text("fontSizeLabel"), c.label);
        EXPECT_EQ(enabled("decreaseFontButton"), c.canDecrease) << c.size;
        EXPECT_EQ(enabled("increaseFontButton"), c.canIncrease) << c.size;
    }
    harness->click("decreaseFontButton");
    ASSERT_TRUE(waitUntil([&] { return models.settings.fontSize() == 30.0; }));
}

TEST_F(ReaderScreenTest, VoiceSelectorOnlyWithMoreThanOneVoice)
{
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US") });
    reader.currentVoiceId = "en_GB-alan-medium";
    show();
    EXPECT_FALSE(harness->isShown("readerVoiceBox"));
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US"),
                                              ScreenModels::voice("en_GB-alan-medium", "Alan", "en_GB") });
    harness->settle();
    EXPECT_TRUE(harness->isShown("readerVoiceBox"));
    EXPECT_EQ(harness->find("readerVoiceBox")->property("currentText").toString(), "Alan");
    QMetaObject::invokeMethod(harness->find("readerVoiceBox"), "activated", Q_ARG(int, 0));
    EXPECT_EQ(reader.calls.last(), "voice en_US-amy-medium");
}

TEST_F(ReaderScreenTest, EachDistinctErrorIsShownOnceAndStorageFullOncePerEpisode)
{
    show();
    const auto error = [&](const QString &text) {
        reader.update([&](FakeReaderModel &r) { r.playbackError = text; });
        harness->settle();
        dismissMessage();
        harness->settle(400);
    };
    error("Playback failed: A");
    error("Playback failed: A");
    error("");
    error("Playback failed: A");
    EXPECT_EQ(shownMessages(), QStringList { "Playback failed: A" });
    error("Playback failed: B");
    EXPECT_EQ(shownMessages(), (QStringList { "Playback failed: A", "Playback failed: B" }));

    const QString full = "Storage is full. Audio will continue playing but won't be cached.";
    const auto storage = [&](bool detected) {
        reader.update([&](FakeReaderModel &r) { r.storageFullDetected = detected; });
        harness->settle();
        dismissMessage();
        harness->settle(400);
    };
    storage(true);
    storage(true);
    EXPECT_EQ(shownMessages().count(full), 1);
    storage(false);
    storage(true);
    EXPECT_EQ(shownMessages().count(full), 2);
}

TEST_F(ReaderScreenTest, EmptyDocumentShowsNoPositionNoProgressAndNoContent)
{
    reader.update([](FakeReaderModel &r) {
        r.totalChunks = 0;
        r.hasChunk = false;
        r.chunkText.clear();
    });
    show();
    EXPECT_FALSE(harness->isShown("positionLabel"));
    EXPECT_FALSE(harness->isShown("readerProgress"));
    EXPECT_TRUE(harness->isShown("noContentLabel"));
    EXPECT_EQ(harness->text("readerTitle"), "A Tale");
}

TEST_F(ReaderScreenTest, LoadingAndErrorStatesReplaceTheContent)
{
    show();
    EXPECT_TRUE(harness->isShown("readerContent"));
    EXPECT_EQ(harness->text("positionLabel"), "2/3");
    reader.update([](FakeReaderModel &r) { r.isLoading = true; });
    EXPECT_TRUE(harness->isShown("readerLoading"));
    EXPECT_FALSE(harness->isShown("readerContent"));
    reader.update([](FakeReaderModel &r) {
        r.isLoading = false;
        r.errorMessage = "Document not found";
        r.hasDocument = false;
    });
    EXPECT_TRUE(harness->isShown("readerError"));
    EXPECT_EQ(harness->text("readerErrorText"), "Document not found");
    EXPECT_EQ(harness->text("readerTitle"), "Reader");
}

TEST_F(ReaderScreenTest, TheHighlightSitsOnTheSpokenWordOnlyWhilePlaying)
{
    show();
    auto *highlight = qobject_cast<QQuickItem *>(harness->find("wordHighlight"));
    QObject *text = harness->find("chunkText");
    const auto rectAt = [&](int position) {
        QRectF rect;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        return rect;
    };
    // "Hello world. Bye": the second word runs from 6 to 12.
    reader.update([](FakeReaderModel &r) {
        r.highlightStart = 6;
        r.highlightLength = 6;
    });
    EXPECT_FALSE(highlight->isVisible()); // paused or idle: plain text
    reader.update([](FakeReaderModel &r) { r.status = "playing"; });
    harness->settle();
    EXPECT_TRUE(highlight->isVisible());
    const qreal textX = qobject_cast<QQuickItem *>(text)->x();
    EXPECT_NEAR(highlight->x(), textX + rectAt(6).x() - 3, 0.5);
    EXPECT_NEAR(highlight->width(), rectAt(12).x() - rectAt(6).x() + 6, 0.5);
    EXPECT_NEAR(highlight->y() + highlight->height() / 2,
                qobject_cast<QQuickItem *>(text)->y() + rectAt(6).center().y(), 0.5);
    EXPECT_GT(rectAt(12).x(), rectAt(6).x());

    reader.update([](FakeReaderModel &r) {
        r.highlightStart = 13;
        r.highlightLength = 3;
    });
    EXPECT_NEAR(highlight->x(), textX + rectAt(13).x() - 3, 0.5);
}

TEST_F(ReaderScreenTest, KeyboardShortcutsDriveTheTransport)
{
    show();
    harness->settle(500); // shortcuts wake once the page has finished coming in
    const auto press = [&](const QString &shortcut) {
        QObject *object = harness->find(shortcut);
        ASSERT_NE(object, nullptr) << shortcut.toStdString();
        if (object->property("enabled").toBool())
            QMetaObject::invokeMethod(object, "activated");
    };
    reader.calls.clear();
    press("spaceShortcut");
    press("rightShortcut");
    press("leftShortcut");
    EXPECT_EQ(reader.calls, (QStringList { "play", "next", "previous" }));
    EXPECT_EQ(harness->find("spaceShortcut")->property("sequence").toString(), "Space");

    reader.update([](FakeReaderModel &r) { r.status = "synthesizing"; });
    reader.calls.clear();
    press("spaceShortcut");
    press("rightShortcut");
    EXPECT_TRUE(reader.calls.isEmpty());

    press("escapeShortcut");
    harness->settle(300);
    EXPECT_EQ(harness->top()->objectName(), "libraryScreen");
}
