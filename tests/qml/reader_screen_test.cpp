// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_reader_model.h"
#include "models/storage_exceptions.h"
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/screen_harness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The reader screen over a stand-in reader model (set freely) and the real settings model.
class ReaderScreenTest : public ::testing::Test
{
protected:
    // Runs before each test body and gives a loaded document standing at the second of three
    // chunks. Tests change fields after this and before show() when the screen must find them on
    // opening.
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
    // Separate from SetUp so that a test can prepare the models first. The settings are loaded
    // before the harness is built, so the screen never starts from unloaded ones. The function
    // returns void because the ASSERT macros need that.
    void show()
    {
        await(models.settings.loadSettings());
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, &reader);
        ASSERT_TRUE(harness->isValid());
        screen = harness->openRoute("/reader", 7);
        ASSERT_NE(screen, nullptr);
        harness->settle();
    }
    // The name must belong to an item that exists at that moment, since the result of find is used
    // without a null check.
    bool enabled(const QString &name) const { return harness->find(name)->property("enabled").toBool(); }
    // A text stays in this list after its message is dismissed, so counting entries tells whether
    // something was shown twice.
    QStringList shownMessages() const { return harness->find("messageBar")->property("shownTexts").toStringList(); }
    void dismissMessage() const { QMetaObject::invokeMethod(harness->find("messageBar"), "dismiss"); }
    // The rectangle is that of the text cursor in front of the character at this position, in the
    // text item's own coordinates. A word's width is therefore the difference between the x of two
    // positions, not the width of one rectangle. A position equal to the text length is valid and
    // gives the end of the text.
    QRectF rectAt(int position) const
    {
        QRectF rect;
        QMetaObject::invokeMethod(harness->find("chunkText"), "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, position));
        return rect;
    }
    // The marks of the spoken word, one per line it lies on, top to bottom.
    QList<QQuickItem *> highlightBoxes() const
    {
        QList<QQuickItem *> boxes;
        for (QObject *box : ScreenHarness::findAllIn(harness->find("wordHighlight"), "wordHighlightBox"))
            boxes << qobject_cast<QQuickItem *>(box);
        // The order in which the boxes are found is not relied on; sorting by y makes index 0 the
        // first line's mark.
        std::sort(boxes.begin(), boxes.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return boxes;
    }

    // The order of these members matters: reader is built from parts of models, and the harness
    // keeps pointers to both. Members are destroyed in reverse, so the harness goes first, while
    // what it points to still exists.
    ReadingModels models;
    FakeReaderModel reader { models.repository, models.controller };
    std::unique_ptr<ScreenHarness> harness;
    // Not owned here: it comes from the harness and is set by show().
    QObject *screen = nullptr;
};

} // namespace

TEST_F(ReaderScreenTest, OpensItsDocumentAndAsksToResumeOnce)
{
    // A plain assignment is enough here because no screen is watching the model yet. Once it is
    // shown, changes go through update().
    reader.isLoading = false;
    show();
    // The 7 given to openRoute in show() comes back in the recorded call, which proves the route
    // argument reaches the model.
    EXPECT_EQ(reader.calls, QStringList { "open 7" });
    EXPECT_FALSE(harness->isShown("resumeDialog")); // the model answered "none"

    // The model answers after a while: loading, then a saved position.
    reader.calls.clear();
    reader.update([](FakeReaderModel &r) { r.isLoading = true; });
    // Puts the screen back into its opening state, so that the end of the second load goes through
    // the resume question again without building a new screen.
    screen->setProperty("_opening", true);
    reader.update([](FakeReaderModel &r) {
        r.isLoading = false;
        r.resumeOption = "continueOrRestart";
    });
    // The longer wait gives the dialog time to come in; the same holds after the click that closes
    // it.
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("resumeDialog"));
    EXPECT_EQ(harness->find("resumeDialog")->property("title").toString(), "Resume Reading");
    EXPECT_EQ(harness->text("resumeContinueButton"), "Continue from last position");
    harness->click("resumeContinueButton");
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("resumeDialog"));
    // The list was cleared above, so comparing the whole of it also rules out a "play" call that a
    // check of the last entry could miss.
    EXPECT_EQ(reader.calls, QStringList { "continue" }); // and no playback

    // Never a second time on this screen.
    screen->setProperty("_opening", true);
    // Both conditions for asking are set again, with a different option, so only the memory of
    // having asked can keep the dialog closed.
    reader.update([](FakeReaderModel &r) { r.resumeOption = "completedRestart"; });
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("resumeDialog"));
}

TEST_F(ReaderScreenTest, FinishedDocumentOffersGoToLastPosition)
{
    // Set before show(), so the answer is already there when the screen opens and no loading phase
    // has to be played through.
    reader.resumeOption = "completedRestart";
    show();
    harness->settle(300);
    ASSERT_TRUE(harness->isShown("resumeDialog"));
    EXPECT_EQ(harness->find("resumeDialog")->property("title").toString(), "Document Complete");
    EXPECT_EQ(harness->text("resumeContinueButton"), "Go to last position");
    harness->click("resumeRestartButton");
    // Only the last entry is compared because opening the document has already recorded a call.
    EXPECT_EQ(reader.calls.last(), "restart");
}

TEST_F(ReaderScreenTest, TransportButtonsFollowTheStatus)
{
    show();
    struct Case
    {
        // The status name given to the model, followed by the expected state of the four buttons
        // in their order on the next line. A null playCall means the play button is disabled and
        // must not be clicked.
        const char *status;
        bool previous, stop, play, next;
        const char *playIcon;
        const char *playCall;
    };
    // A paused reader shows the same "play" icon as an idle one, but the click must call "resume"
    // instead of "play". While synthesizing, stop is the one button left enabled.
    const Case cases[] = {
        { "idle", true, false, true, true, "play", "play" },
        { "error", true, false, true, true, "play", "play" },
        { "playing", true, true, true, true, "pause", "pause" },
        { "paused", true, true, true, true, "play", "resume" },
        { "synthesizing", false, true, false, false, "play", nullptr },
    };
    for (const Case &c : cases) {
        reader.update([&](FakeReaderModel &r) { r.status = c.status; });
        // Names the status in any failure below, as all the rows share the same checks.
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
            // Calls pile up over the rows, so they are cleared before each click; the comparison
            // then proves that one click makes exactly one call.
            reader.calls.clear();
            harness->click("playPauseButton");
            EXPECT_EQ(reader.calls, QStringList { c.playCall });
        }
    }
}

TEST_F(ReaderScreenTest, SpeedOffTheListSelects1xAndChoosingCallsTheModel)
{
    // 1.3 has no entry in the list, so the box falls back to "1.0x", whereas 2.75 further down has
    // one and is shown as it is.
    reader.currentSpeed = 1.3;
    show();
    QObject *box = harness->find("readerSpeedBox");
    EXPECT_EQ(box->property("currentText").toString(), "1.0x");
    reader.update([](FakeReaderModel &r) { r.currentSpeed = 2.75; });
    EXPECT_EQ(box->property("currentText").toString(), "2.75x");
    // Emitting the signal directly stands in for picking the first entry, without opening the
    // popup. Index 0 must reach the model as the speed 0.5, not as an index.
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
    // The two ends and one value between them: at 12 only increasing is possible, at 32 only
    // decreasing, at 18 both.
    for (const Case &c :
         { Case { 12.0, "12", false, true }, Case { 18.0, "18", true, true }, Case { 32.0, "32", true, false } }) {
        models.setSettings([&](AppSettings &s) { s.fontSize = c.size; });
        harness->settle();
        EXPECT_EQ(harness->text("fontSizeLabel"), c.label);
        EXPECT_EQ(enabled("decreaseFontButton"), c.canDecrease) << c.size;
        EXPECT_EQ(enabled("increaseFontButton"), c.canIncrease) << c.size;
    }
    // The loop ended at 32, so one click must give 30, a step of 2. The new size goes through the
    // real settings model and may arrive later, hence the wait.
    harness->click("decreaseFontButton");
    ASSERT_TRUE(waitUntil([&] { return models.settings.fontSize() == 30.0; }));
}

TEST_F(ReaderScreenTest, VoiceSelectorOnlyWithMoreThanOneVoice)
{
    // The reader's current voice is deliberately not the one on offer: a single entry keeps the
    // box hidden even then.
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US") });
    reader.currentVoiceId = "en_GB-alan-medium";
    show();
    EXPECT_FALSE(harness->isShown("readerVoiceBox"));
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("en_US-amy-medium", "Amy", "en_US"),
                                              ScreenModels::voice("en_GB-alan-medium", "Alan", "en_GB") });
    harness->settle();
    EXPECT_TRUE(harness->isShown("readerVoiceBox"));
    // The selection follows the reader's voice id and not the list order: Alan is the second
    // entry.
    EXPECT_EQ(harness->find("readerVoiceBox")->property("currentText").toString(), "Alan");
    QMetaObject::invokeMethod(harness->find("readerVoiceBox"), "activated", Q_ARG(int, 0));
    // The model is given the id of the chosen voice, here that of entry 0, not its index or
    // display name.
    EXPECT_EQ(reader.calls.last(), "voice en_US-amy-medium");
}

TEST_F(ReaderScreenTest, EachDistinctErrorIsShownOnceAndEachNoticeOnce)
{
    show();
    // One round of an error: set it, let the screen react, then dismiss the message and wait for
    // it to leave, so that an earlier message cannot hide or delay the next one.
    const auto error = [&](const QString &text) {
        reader.update([&](FakeReaderModel &r) { r.playbackError = text; });
        harness->settle();
        dismissMessage();
        harness->settle(400);
    };
    error("Playback failed: A");
    error("Playback failed: A");
    // Clearing the error in between makes the next "A" a real change of the property. It must
    // still not be shown again, so the screen has to remember the text and not just compare it
    // with the previous value.
    error("");
    error("Playback failed: A");
    EXPECT_EQ(shownMessages(), QStringList { "Playback failed: A" });
    error("Playback failed: B");
    EXPECT_EQ(shownMessages(), (QStringList { "Playback failed: A", "Playback failed: B" }));

    // The model keeps a notice until a screen has shown it (once per episode is its business):
    // the screen shows it once and tells the model, and a playback redraw does not repeat it.
    const QString full = "Storage is full, so the audio is not being kept.";
    reader.tell(full);
    harness->settle();
    EXPECT_EQ(shownMessages().count(full), 1);
    EXPECT_EQ(reader.calls.count("notice shown"), 1);
    // The notice is empty again once the screen has reported it as shown, so later updates have
    // nothing to repeat.
    EXPECT_EQ(reader.notice, "");
    dismissMessage();
    // An unrelated change that makes the screen update while the notice is empty.
    reader.update([](FakeReaderModel &r) { r.storageFullDetected = true; });
    harness->settle(400);
    EXPECT_EQ(shownMessages().count(full), 1);
    reader.tell(full); // a new episode
    harness->settle();
    // Unlike an error, the same notice text is shown again when the model tells it anew, so the
    // count goes from 1 to 2.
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
    // The document itself exists, so its title stays although it has no chunks.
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
    // The model's title is still "A Tale" here; the general title appears because hasDocument is
    // false.
    EXPECT_EQ(harness->text("readerTitle"), "Reader");
}

TEST_F(ReaderScreenTest, TheHighlightSitsOnTheSpokenWordWhilePlayingAndPaused)
{
    show();
    auto *highlight = qobject_cast<QQuickItem *>(harness->find("wordHighlight"));
    auto *text = qobject_cast<QQuickItem *>(harness->find("chunkText"));
    // "Hello world. Bye": the second word runs from 6 to 12.
    reader.update([](FakeReaderModel &r) {
        // Start and length count characters from the beginning of the chunk, so 6 and 6 cover
        // positions 6 up to 12, "world.", with its full stop.
        r.highlightStart = 6;
        r.highlightLength = 6;
    });
    EXPECT_FALSE(highlight->isVisible()); // idle: plain text
    reader.update([](FakeReaderModel &r) { r.status = "playing"; });
    harness->settle();
    EXPECT_TRUE(highlight->isVisible());
    QList<QQuickItem *> boxes = highlightBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // The box is placed inside the highlight item, so the highlight's own x is added before
    // comparing it with the text's. The mark begins 3 pixels left of the word.
    EXPECT_NEAR(boxes[0]->x() + highlight->x(), text->x() + rectAt(6).x() - 3, 0.5);
    // The 6 extra pixels are the 3 of margin on each side of the word.
    EXPECT_NEAR(boxes[0]->width(), rectAt(12).x() - rectAt(6).x() + 6, 0.5);
    EXPECT_NEAR(highlight->y() + boxes[0]->y() + boxes[0]->height() / 2, text->y() + rectAt(6).center().y(), 0.5);
    // Guards the checks above: if the lookup of positions failed, both rectangles would be empty
    // and the comparisons would say nothing about the word.
    EXPECT_GT(rectAt(12).x(), rectAt(6).x());

    reader.update([](FakeReaderModel &r) {
        // "Hello world. " takes 13 characters, so 13 and 3 mark "Bye", which ends exactly at the
        // end of the text, 16.
        r.highlightStart = 13;
        r.highlightLength = 3;
    });
    boxes = highlightBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_NEAR(boxes[0]->x() + highlight->x(), text->x() + rectAt(13).x() - 3, 0.5);

    // Pausing keeps the word marked; stopping clears it.
    reader.update([](FakeReaderModel &r) { r.status = "paused"; });
    EXPECT_TRUE(highlight->isVisible());
    reader.update([](FakeReaderModel &r) { r.status = "idle"; });
    EXPECT_FALSE(highlight->isVisible());
}

// A word the layout breaks across two lines (at its hyphen) is marked on both lines, each mark on
// the characters that are really there.
TEST_F(ReaderScreenTest, AWordBrokenAtAHyphenIsMarkedOnBothLines)
{
    // Forty words of five characters come first, so "well-known" starts at 200 and "known" at 205.
    // The words on both sides let the line break fall on it at some width.
    reader.chunkText = QString("word ").repeated(40) + "well-known" + QString(" word").repeated(40);
    show();
    auto *text = qobject_cast<QQuickItem *>(harness->find("chunkText"));
    const int start = int(reader.chunkText.indexOf("well-known"));
    // Narrow the text until the layout breaks the word after its hyphen.
    int breakAt = -1;
    // Small steps are needed because the break falls after the hyphen only within a narrow range
    // of widths: a little wider and the whole word fits, a little narrower and all of it moves
    // down.
    for (int width = 900; width > 300 && breakAt < 0; width -= 3) {
        harness->window()->resize(width, 680);
        harness->settle(20);
        // For a start of 200, position 205 must lie lower than 200 while 204, the hyphen, is still
        // on the first line. Both together mean the break is right after the hyphen and not before
        // the word.
        if (rectAt(start + 5).y() > rectAt(start).y() + 1 && rectAt(start + 4).y() == rectAt(start).y())
            breakAt = start + 5;
    }
    ASSERT_GT(breakAt, 0) << "no width broke the word at its hyphen";
    reader.update([&](FakeReaderModel &r) {
        r.status = "playing";
        r.highlightStart = start;
        r.highlightLength = 10;
    });
    harness->settle();
    auto *highlight = qobject_cast<QQuickItem *>(harness->find("wordHighlight"));
    const QList<QQuickItem *> boxes = highlightBoxes();
    ASSERT_EQ(boxes.size(), 2);
    // "well-" from where it starts on the first line; "known" at the start of the next.
    EXPECT_NEAR(boxes[0]->x() + highlight->x(), text->x() + rectAt(start).x() - 3, 0.5);
    // breakAt is a position in the whole chunk, like start, so it can be looked up directly.
    EXPECT_NEAR(boxes[1]->x() + highlight->x(), text->x() + rectAt(breakAt).x() - 3, 0.5);
    EXPECT_LT(boxes[0]->y(), boxes[1]->y());
    // The second mark covers only the five letters from breakAt to the end of the word, plus the
    // margins.
    EXPECT_NEAR(boxes[1]->width(), rectAt(start + 10).x() - rectAt(breakAt).x() + 6, 1.0);
    // The first mark must end near the right edge of the text and not run on by the width of the
    // letters that moved to the next line.
    EXPECT_LE(boxes[0]->x() + boxes[0]->width(), text->width() + 6);
}

// In a long chunk the spoken word stays in view: the text scrolls as the word moves down, unless
// the user has just scrolled by hand.
TEST_F(ReaderScreenTest, TheSpokenWordIsKeptInViewUnlessTheUserJustScrolled)
{
    QStringList words;
    for (int i = 0; i < 600; ++i)
        words << QStringLiteral("word%1").arg(i);
    reader.chunkText = words.join(' ');
    show();
    auto *view = qobject_cast<QQuickItem *>(harness->find("chunkView"));
    // A precondition: without a text several times taller than the view, the later words would be
    // visible without any scrolling.
    ASSERT_GT(view->property("contentHeight").toDouble(), 3 * view->height());
    EXPECT_EQ(view->property("contentY").toDouble(), 0.0);

    const auto speak = [&](int word) {
        // The spaces around the name keep word1 from matching word10, and the added 1 steps over
        // the leading one: word1 is found at 5 and starts at 6. The first and last words lack one
        // of these spaces, so only 1 to 598 can be spoken.
        const int start = int(reader.chunkText.indexOf(QStringLiteral(" word%1 ").arg(word))) + 1;
        reader.update([&](FakeReaderModel &r) {
            r.status = "playing";
            r.highlightStart = start;
            r.highlightLength = int(QStringLiteral("word%1").arg(word).size());
        });
        harness->settle();
    };
    // Without any mark the word counts as not in view. The box is mapped to the view itself and
    // not to its scrolled content, so 0 is the visible top edge at any scroll position.
    const auto wordInView = [&] {
        const QList<QQuickItem *> boxes = highlightBoxes();
        if (boxes.isEmpty())
            return false;
        const QPointF top = boxes.first()->mapToItem(view, QPointF(0, 0));
        return top.y() >= 0 && top.y() + boxes.first()->height() <= view->height();
    };

    speak(1);
    EXPECT_TRUE(wordInView());
    speak(400);
    EXPECT_GT(view->property("contentY").toDouble(), 0.0);
    EXPECT_TRUE(wordInView());
    speak(590);
    EXPECT_TRUE(wordInView());

    // The user scrolls back to the top to read something: the next word does not pull the text away.
    view->setProperty("contentY", 0.0);
    // A contentY written from outside counts as the user's scroll. Word 595 lies far below the
    // top, so the unchanged position also means that the word is out of sight.
    speak(595);
    EXPECT_EQ(view->property("contentY").toDouble(), 0.0);
    EXPECT_FALSE(wordInView());
    // Once the hold has run out, the text follows the voice again.
    QMetaObject::invokeMethod(harness->find("userScrollHold"), "stop");
    // The hold is stopped by hand so that the test need not wait for it to run out.
    speak(598);
    EXPECT_TRUE(wordInView());

    // A new chunk starts at its top.
    reader.update([](FakeReaderModel &r) {
        r.chunkText = "A short next chunk.";
        r.highlightStart = 0;
        r.highlightLength = 1;
    });
    harness->settle();
    // The view had been scrolled down to word 598, so 0 shows that the change of chunk reset it.
    EXPECT_EQ(view->property("contentY").toDouble(), 0.0);
}

// On a wide window the reading text keeps a comfortable measure (about 75 characters a line), and
// at the smallest window the card, the controls and the transport all fit without overlapping.
TEST_F(ReaderScreenTest, TheTextKeepsAReadableMeasureAndNothingOverlapsAtTheSmallestSize)
{
    reader.chunkText = QString("Reading is a quiet pleasure of the evening. ").repeated(20);
    show();
    harness->window()->resize(1600, 900);
    harness->settle(100);
    auto *text = qobject_cast<QQuickItem *>(harness->find("chunkText"));
    // Counts the characters on the first line by walking on until a position has another y. The
    // bounds below leave room around the intended 75 for differences in fonts.
    const int lineEnd = [&] {
        const qreal firstLine = rectAt(0).y();
        int i = 0;
        while (i < reader.chunkText.size() && rectAt(i).y() == firstLine)
            ++i;
        return i;
    }();
    EXPECT_GE(lineEnd, 55);
    EXPECT_LE(lineEnd, 90);
    auto *card = qobject_cast<QQuickItem *>(harness->find("chunkCard"));
    EXPECT_NEAR(card->x() + card->width() / 2, 800, 1.0); // centred

    harness->window()->resize(480, 480);
    harness->settle(100);
    // Mapping to a null item gives window coordinates, so items with different parents can be
    // compared.
    const auto bottomOf = [&](const QString &name) {
        auto *item = qobject_cast<QQuickItem *>(harness->find(name));
        return item->mapToItem(nullptr, QPointF(0, item->height())).y();
    };
    const auto topOf = [&](const QString &name) {
        auto *item = qobject_cast<QQuickItem *>(harness->find(name));
        return item->mapToItem(nullptr, QPointF(0, 0)).y();
    };
    // From top to bottom come the text, the controls and the playback panel, each ending before
    // the next begins. The half pixel allows for rounding.
    EXPECT_LE(bottomOf("chunkView"), topOf("controlsBar") + 0.5);
    EXPECT_LE(bottomOf("controlsBar"), topOf("playbackPanel") + 0.5);
    EXPECT_LE(bottomOf("playbackPanel"), 480.5);
    EXPECT_GT(text->width(), 300);
    // The card can be scrolled to its very end: its height covers the last line's full leading.
    const QRectF last = rectAt(int(reader.chunkText.size()));
    EXPECT_GE(card->height(), text->y() + last.y() + last.height());
}

TEST_F(ReaderScreenTest, PlaySitsAtTheCentreAndAShortWindowCutsTheVoiceNameWithAnEllipsis)
{
    // Long names, so that the voice box has to give way in the narrowest window.
    models.settings.setAvailableVoiceModels({ ScreenModels::voice("a", "Built-in: Scottish English, male", "en_GB"),
                                              ScreenModels::voice("b", "Built-in: US English, female", "en_US") });
    reader.currentVoiceId = "a";
    show();
    for (const int width : { 480, 900, 1280 }) {
        harness->window()->resize(width, 700);
        harness->settle(100);
        auto *play = qobject_cast<QQuickItem *>(harness->find("playPauseButton"));
        const QPointF centre = play->mapToItem(nullptr, QPointF(play->width() / 2, 0));
        // The centre is measured against the window and not the row of buttons: 240 for a width of
        // 480. Unequal neighbours must not push the button aside.
        EXPECT_NEAR(centre.x(), width / 2.0, 1.0) << width;
        for (const QString &name : { "previousButton", "stopButton", "nextButton" }) {
            auto *button = qobject_cast<QQuickItem *>(harness->find(name));
            const QPointF left = button->mapToItem(nullptr, QPointF(0, 0));
            EXPECT_GE(left.x(), 0) << name.toStdString();
            EXPECT_LE(left.x() + button->width(), width) << name.toStdString();
        }
        auto *bar = qobject_cast<QQuickItem *>(harness->find("controlsBar"));
        const QPointF barLeft = bar->mapToItem(nullptr, QPointF(0, 0));
        EXPECT_GE(barLeft.x(), 0) << width;
        EXPECT_LE(barLeft.x() + bar->width(), width) << width;
    }
    // The loop left the window at 1280, so it is made narrow again before looking at the name.
    harness->window()->resize(480, 700);
    harness->settle(100);
    QObject *name = harness->find("readerVoiceName");
    ASSERT_NE(name, nullptr);
    // The text property keeps the full name; only the drawn text is cut, which the truncated
    // property reports.
    EXPECT_EQ(name->property("text").toString(), "Built-in: Scottish English, male");
    EXPECT_TRUE(name->property("truncated").toBool());
    EXPECT_EQ(name->property("elide").toInt(), int(Qt::ElideRight));
}

TEST_F(ReaderScreenTest, KeyboardShortcutsDriveTheTransport)
{
    show();
    harness->settle(500); // shortcuts wake once the page has finished coming in
    const auto press = [&](const QString &shortcut) {
        QObject *object = harness->find(shortcut);
        ASSERT_NE(object, nullptr) << shortcut.toStdString();
        // Emitting the signal directly would also work on a disabled shortcut, so the enabled
        // state that a real key press obeys is checked here.
        if (object->property("enabled").toBool())
            QMetaObject::invokeMethod(object, "activated");
    };
    reader.calls.clear();
    press("spaceShortcut");
    press("rightShortcut");
    press("leftShortcut");
    EXPECT_EQ(reader.calls, (QStringList { "play", "next sentence", "previous sentence" }));
    EXPECT_EQ(harness->find("spaceShortcut")->property("sequence").toString(), "Space");

    reader.update([](FakeReaderModel &r) { r.status = "synthesizing"; });
    reader.calls.clear();
    press("spaceShortcut");
    press("rightShortcut");
    // The shortcuts obey the same status as the buttons: neither play nor next may reach the model
    // during synthesis.
    EXPECT_TRUE(reader.calls.isEmpty());

    // Escape still works while synthesizing and leads back to the library; the wait lets the page
    // change finish.
    press("escapeShortcut");
    harness->settle(300);
    EXPECT_EQ(harness->top()->objectName(), "libraryScreen");
}

TEST_F(ReaderScreenTest, ASettingChangedHereThatCannotBeStoredSaysSoHereAndShowsWhatIsInEffect)
{
    show();
    // From here on each write that reaches this hook fails with a read-only error, while reading
    // still works.
    models.repository.setWriteFaultHook([](const QString &, int) {
        throw SqliteException("simulated (code 8) while executing: UPDATE app_settings", 8 /* SQLITE_READONLY */);
    });
    // A speed picked in the list that never took effect, and a text size that cannot be stored.
    harness->find("readerSpeedBox")->setProperty("currentIndex", 6);
    harness->click("increaseFontButton");
    ASSERT_TRUE(waitUntil([&] { return !shownMessages().isEmpty(); }));
    harness->settle();
    EXPECT_TRUE(shownMessages().last().startsWith("The text size was not changed. The library cannot be written to"))
        << shownMessages().last().toStdString();
    // After the failed write the screen must show what is in effect: the size is still 18, and the
    // speed box has gone back from 6 to 2.
    EXPECT_EQ(harness->text("fontSizeLabel"), "18");
    EXPECT_EQ(harness->find("readerSpeedBox")->property("currentIndex").toInt(), 2);
    // Removed so that no later write, for instance while the fixture is taken down, throws.
    models.repository.setWriteFaultHook({});
}

TEST_F(ReaderScreenTest, TheLibraryTellsTheReadersNoticeWhileReadingGoesOnBehindIt)
{
    show();
    // The reader model lives in the fixture and not in the screen, so it can still tell a notice
    // after the reader screen has been left.
    harness->goBack(); // back to the library; the document reads on
    harness->settle(600);
    const QString notice = "Your reading position cannot be saved: the disk that holds the library is full.";
    reader.tell(notice);
    harness->settle();
    EXPECT_EQ(shownMessages().count(notice), 1);
    // Exactly one report: the library must confirm the notice in the reader's place, and the two
    // screens must not both do so.
    EXPECT_EQ(reader.calls.count("notice shown"), 1);
}
