// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/coro_helpers.h"
#include "support/reading_models.h"
#include "support/screen_harness.h"
#include "support/screen_models.h"
#include "support/seed_document.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The library screen over the real library model, driven through its object names.
class LibraryScreenTest : public ::testing::Test
{
protected:
    // Call it after the test has added its documents, since the harness builds the screen and the
    // list is then loaded from what is there. The waiting ends only when loading is over, so that
    // no test looks at a half-filled screen. A failed ASSERT here leaves this helper but not the
    // test that called it.
    void show()
    {
        harness = std::make_unique<ScreenHarness>(&models.settings, &models.library, nullptr);
        ASSERT_TRUE(harness->isValid());
        screen = harness->top();
        ASSERT_EQ(screen->objectName(), "libraryScreen");
        ASSERT_TRUE(waitUntil([&] { return !models.library.isLoading(); }));
        harness->settle();
    }
    // Which of its faces the page shows: the tests meet "empty" (no documents at all), "list" and
    // "noResults" (documents exist, the query matches none).
    QString body() const { return screen->property("bodyState").toString(); }
    // Sets the whole text at once instead of sending keys, so a second call replaces the first
    // query: "zzz" followed by "wal" searches for "wal". Settling lets the search reach the model
    // before the caller looks.
    void type(const QString &text)
    {
        harness->find("searchField")->setProperty("text", text);
        harness->settle();
    }
    QQuickItem *row(qint64 id) const
    {
        // Rows are created lazily; the list is short enough for all of them to exist.
        return qobject_cast<QQuickItem *>(harness->find(QStringLiteral("documentRow_%1").arg(id)));
    }
    // The search is kept within one row because names such as "deleteButton" repeat in each row; a
    // search of the whole window could find another document's button.
    QObject *inRow(qint64 id, const QString &name) const { return ScreenHarness::findIn(row(id), name); }
    // A history, not the text now on screen: messages stay in it after they are replaced or
    // hidden. Tests therefore count how many have been shown, and the last one is the newest.
    QStringList shownMessages() const { return harness->find("messageBar")->property("shownTexts").toStringList(); }
    // Read from the model, in its order and with its search applied: with "wal" typed, a library
    // of two gives just "Walden". What the screen draws has to be checked separately.
    QStringList titles() const
    {
        QStringList result;
        for (const Document &d : models.library.documents())
            result << d.title;
        return result;
    }

    // Declared before the harness, which holds pointers to these models: members are destroyed in
    // reverse order, so the screens go first.
    ScreenModels models;
    std::unique_ptr<ScreenHarness> harness;
    // Not owned: it belongs to the harness and is null until show() has run.
    QObject *screen = nullptr;
};

} // namespace

TEST_F(LibraryScreenTest, EmptyLibraryIsNotASearchWithoutResults)
{
    show();
    EXPECT_EQ(body(), "empty");
    EXPECT_TRUE(harness->isShown("emptyState"));
    // Any query finds nothing here, so both states would fit; the empty library has to win, or the
    // user would be told to search differently where there is nothing to find.
    type("anything");
    EXPECT_EQ(body(), "empty");
    EXPECT_FALSE(harness->isShown("noResultsState"));
}

TEST_F(LibraryScreenTest, SearchWithoutResultsQuotesTheQueryAndClearingBringsTheListBack)
{
    models.addDocument("Moby Dick", FileType::epub, 2);
    models.addDocument("Walden", FileType::txt, 3);
    show();
    EXPECT_EQ(body(), "list");
    // Nothing is typed yet, so there is nothing to clear.
    EXPECT_FALSE(harness->isShown("clearSearchButton"));

    type("zzz");
    EXPECT_EQ(body(), "noResults");
    EXPECT_TRUE(harness->isShown("noResultsState"));
    EXPECT_EQ(ScreenHarness::findIn(harness->find("noResultsState"), "emptyStateText")->property("text").toString(),
              "No documents match \"zzz\"");
    EXPECT_TRUE(harness->isShown("clearSearchButton"));

    // Lower case on purpose: "wal" must find "Walden" whatever the case, and leave out "Moby
    // Dick".
    type("wal");
    EXPECT_EQ(titles(), QStringList { "Walden" });

    // Clearing has to empty both the field and the model's query. With only the field emptied, the
    // list would stay narrowed to one title under a blank search box.
    harness->click("clearSearchButton");
    harness->settle();
    EXPECT_EQ(harness->text("searchField"), "");
    EXPECT_EQ(models.library.searchQuery(), "");
    EXPECT_EQ(body(), "list");
    EXPECT_EQ(titles().size(), 2);
}

TEST_F(LibraryScreenTest, RowsShowDatesProgressAndContinueOnlyWhenPartlyRead)
{
    // The numbers are hours back from now: 30 hours is a day and six hours, which is expected to
    // read as "Yesterday". No progress is given, so the row shows 0%.
    const qint64 fresh = models.addDocument("Fresh", FileType::pdf, 30);
    // 6 * 24 + 1 is 145 hours, one hour past six full days, so the age does not sit on the edge
    // between five and six. Progress 42.5 is rounded up to 43%. The last number is the time since
    // opening, here 192 hours.
    const qint64 partly = models.addDocument("Partly", FileType::docx, 6 * 24 + 1, 42.5, 8 * 24);
    const qint64 done = models.addDocument("Done", FileType::txt, 1, 100.0, 0.5);
    show();

    EXPECT_EQ(inRow(fresh, "rowImportedLine")->property("text").toString(), "Imported: Yesterday \u2022 Progress: 0%");
    EXPECT_EQ(inRow(fresh, "rowOpenedLine")->property("text").toString(), "Never opened");
    EXPECT_EQ(inRow(partly, "rowImportedLine")->property("text").toString(),
              "Imported: 6 days ago \u2022 Progress: 43%");
    // Only the start of the line is compared; the form of the date after it is left open.
    EXPECT_TRUE(inRow(partly, "rowOpenedLine")->property("text").toString().startsWith("Last opened: "));
    // The three rows cover both ends and the middle: 0% has nothing to continue, 42.5% has, and
    // 100% is finished.
    EXPECT_FALSE(inRow(fresh, "continueButton")->property("visible").toBool());
    EXPECT_TRUE(inRow(partly, "continueButton")->property("visible").toBool());
    EXPECT_FALSE(inRow(done, "continueButton")->property("visible").toBool());

    ScreenHarness::click(inRow(partly, "continueButton"));
    harness->settle();
    EXPECT_EQ(harness->top()->objectName(), "readerScreen");
    EXPECT_EQ(harness->top()->property("documentId").toLongLong(), partly);
    EXPECT_TRUE(harness->top()->property("continueReading").toBool()); // no question where to start
}

TEST_F(LibraryScreenTest, DeleteAsksFirstAndCancelKeepsTheDocument)
{
    const qint64 id = models.addDocument("Keep me", FileType::txt, 1);
    show();

    ScreenHarness::click(inRow(id, "deleteButton"));
    harness->settle();
    ASSERT_TRUE(harness->isShown("deleteDialog"));
    EXPECT_EQ(
        harness->text("deleteDialogText"),
        "Are you sure you want to delete \"Keep me\"? This will remove the document, its text, and any cached audio.");
    harness->click("deleteCancelButton");
    // A longer wait than usual, because a closing dialog still counts as on screen until it has
    // faded out.
    harness->settle(300);
    EXPECT_FALSE(harness->isShown("deleteDialog"));
    EXPECT_EQ(titles(), QStringList { "Keep me" });

    ScreenHarness::click(inRow(id, "deleteButton"));
    harness->settle();
    harness->click("deleteConfirmButton");
    // The deletion runs asynchronously after the click, so the model is polled before the body is
    // looked at.
    ASSERT_TRUE(waitUntil([&] { return models.library.isEmpty(); }));
    harness->settle();
    EXPECT_EQ(body(), "empty");
}

TEST_F(LibraryScreenTest, ASwipedRowComesBackWhenTheDeletionIsRefusedOrFails)
{
    const qint64 id = models.addDocument("Swiped", FileType::txt, 1);
    show();
    // The swipe state is a grouped property of the row, reached as an object of its own so that
    // its position can be watched.
    QObject *swipe = row(id)->property("swipe").value<QObject *>();
    ASSERT_NE(swipe, nullptr);
    // Swipes without a pointer: the expression runs in the row's own QML context, where "swipe"
    // can be resolved, opens the row and emits the signal that ends a swipe. The row is looked up
    // anew on each call, so no stale pointer is kept between the three swipes.
    const auto swipeAway = [&] {
        QQmlExpression(qmlContext(row(id)), row(id), "swipe.open(SwipeDelegate.Right); swipe.completed()").evaluate();
        harness->settle(400);
    };

    swipeAway();
    ASSERT_TRUE(harness->isShown("deleteDialog"));
    harness->click("deleteCancelButton");
    // Position 0.0 is the closed row; a row swiped fully aside stands at 1.0 or -1.0. The row
    // slides back over time, hence the waiting instead of a single check.
    ASSERT_TRUE(waitUntil([&] { return swipe->property("position").toDouble() == 0.0; }, 3000));
    EXPECT_EQ(titles(), QStringList { "Swiped" });

    // A deletion the library answers as failed brings the row back too.
    swipeAway();
    ASSERT_TRUE(harness->isShown("deleteDialog"));
    // The answer is sent straight from the model while the dialog is still open, so nothing is
    // really deleted and only the row's reaction to a failure is tried.
    Q_EMIT models.library.deleteFinished(id, false);
    ASSERT_TRUE(waitUntil([&] { return swipe->property("position").toDouble() == 0.0; }, 3000));
    // The question from the second swipe is still unanswered and has to be closed before the third
    // swipe can raise its own.
    harness->click("deleteCancelButton");
    harness->settle(300);

    // Confirmed: the document goes.
    swipeAway();
    harness->click("deleteConfirmButton");
    ASSERT_TRUE(waitUntil([&] { return models.library.isEmpty(); }));
}

TEST_F(LibraryScreenTest, RenameTrimsAndRefusesAnEmptyTitle)
{
    const qint64 id = models.addDocument("Old", FileType::txt, 1);
    show();

    // A right click on the row opens its menu, headed by the document's name.
    QQuickItem *item = row(id);
    ASSERT_NE(item, nullptr);
    // Mouse events take window coordinates, so the point is mapped from the row: in a row 600 wide
    // and 90 high it is (200, 45), then shifted by where the row lies.
    const QPoint point = item->mapToScene(QPointF(item->width() / 3, item->height() / 2)).toPoint();
    QTest::mouseClick(harness->window(), Qt::RightButton, Qt::NoModifier, point);
    harness->settle(400);
    ASSERT_EQ(harness->top()->objectName(), "libraryScreen"); // the right click opened no document
    ASSERT_TRUE(harness->isShown("rowMenu"));
    EXPECT_EQ(harness->text("rowMenuTitle"), "Old");
    harness->click("renameEntry");
    harness->settle(400);
    EXPECT_FALSE(harness->isShown("rowMenu"));
    ASSERT_TRUE(harness->isShown("renameDialog"));
    EXPECT_EQ(harness->text("renameField"), "Old");
    // Longer titles are stopped while typing, so the dialog needs no message for them.
    EXPECT_EQ(harness->find("renameField")->property("maximumLength").toInt(), 255);

    // Spaces and a tab alone: not an empty string, but nothing is left after trimming. The dialog
    // must stay open so that the user can correct the title.
    harness->find("renameField")->setProperty("text", " \t  ");
    harness->click("renameConfirmButton");
    harness->settle();
    EXPECT_TRUE(harness->isShown("renameDialog"));
    EXPECT_EQ(shownMessages(), QStringList { "Title cannot be empty" });

    // The blanks at both ends must be gone from the stored title, while the one between the words
    // stays. This time the title is confirmed from the field, so both ways of saving are covered.
    harness->find("renameField")->setProperty("text", "  New title \n");
    QMetaObject::invokeMethod(harness->find("renameField"), "accepted"); // the Enter key
    ASSERT_TRUE(waitUntil([&] { return titles() == QStringList { "New title" }; }));
    harness->settle(400);
    EXPECT_FALSE(harness->isShown("renameDialog"));
}

TEST_F(LibraryScreenTest, EachFailureIsShownOnceWithDismiss)
{
    show();
    // A real, readable file, so what fails is its ending, which is none of the formats the library
    // takes.
    const QString path = QDir(models.folders.root()).filePath("notes.xyz");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    // The picker is told its answer before the click, because the import asks for a file as soon
    // as it starts.
    models.picker.answerWithFile(path);

    harness->click("importButton");
    ASSERT_TRUE(waitUntil([&] { return shownMessages().size() == 1; }));
    EXPECT_FALSE(models.library.hasError()); // cleared once shown
    EXPECT_EQ(harness->text("messageBarAction"), "Dismiss");
    // Time for a second, unwanted message to turn up: the count must still be 1 after it.
    harness->settle(200);
    EXPECT_EQ(shownMessages().size(), 1);

    harness->click("importButton");
    // The same failure again counts as a new message although its text is equal. The bar is hidden
    // on each turn of the polling, since it is not known on which turn the new message is ready.
    ASSERT_TRUE(waitUntil([&] {
        harness->find("messageBar")->setProperty("visible", false); // dismissed, so the next can show
        return shownMessages().size() == 2;
    }));
}

TEST_F(LibraryScreenTest, CancelledImportBringsTheListBackWithoutAMessage)
{
    // With one document present the page has a list to return to; in an empty library the body
    // would be "empty" either way.
    models.addDocument("There", FileType::txt, 1);
    show();
    models.picker.answerNothing();
    harness->click("importButton");
    ASSERT_TRUE(waitUntil([&] { return !models.library.isImporting(); }));
    harness->settle();
    EXPECT_EQ(body(), "list");
    EXPECT_TRUE(shownMessages().isEmpty());
    // The button must be usable again, or one cancelled choice would block further imports.
    EXPECT_TRUE(harness->find("importButton")->property("enabled").toBool());
}

TEST_F(LibraryScreenTest, ComingBackFromAnotherPageReloads)
{
    show();
    EXPECT_EQ(body(), "empty");
    harness->click("settingsAction");
    EXPECT_EQ(harness->top()->objectName(), "settingsScreen");
    // Added while the settings page covers the library, so the list on the page below is out of
    // date until the user returns.
    models.addDocument("Added meanwhile", FileType::txt, 1);
    harness->goBack();
    ASSERT_TRUE(waitUntil([&] { return titles() == QStringList { "Added meanwhile" }; }));
    harness->settle();
    EXPECT_EQ(body(), "list");
}

TEST_F(LibraryScreenTest, FindAndOpenKeysFocusTheSearchAndImport)
{
    models.addDocument("There", FileType::txt, 1);
    show();
    harness->settle(500); // shortcuts wake once the page has finished coming in
    // Emits the shortcut's signal instead of sending keys. The signal would be emitted even for a
    // disabled shortcut, so "enabled" is checked first; otherwise the test would pass with keys
    // that do nothing for the user.
    const auto press = [&](const QString &shortcut) {
        QObject *object = harness->find(shortcut);
        ASSERT_NE(object, nullptr) << shortcut.toStdString();
        ASSERT_TRUE(object->property("enabled").toBool()) << shortcut.toStdString();
        QMetaObject::invokeMethod(object, "activated");
    };

    press("findShortcut");
    EXPECT_TRUE(harness->find("searchField")->property("activeFocus").toBool());

    models.picker.answerNothing();
    press("openShortcut");
    // The count of calls proves that the picker was really asked. "Not importing" alone is also
    // true before the import has begun.
    ASSERT_TRUE(waitUntil([&] { return models.picker.calls() == 1 && !models.library.isImporting(); }));
    harness->settle();
    EXPECT_EQ(body(), "list");
}

// An import runs in a strip above the list: the documents stay on screen throughout, and the new
// one arrives at the top, above documents read before it was imported.
TEST_F(LibraryScreenTest, ImportShowsItsProgressInPlaceAndTheNewDocumentArrivesOnTop)
{
    // Imported 720 hours ago (30 days) and opened 24 hours ago, so by its last reading it is the
    // most recent of the two.
    models.addDocument("Read yesterday", FileType::txt, 24 * 30, 40.0, 24);
    models.addDocument("Never read", FileType::pdf, 24 * 3);
    show();
    EXPECT_FALSE(harness->isShown("importProgress"));
    const QString path = QDir(models.folders.root()).filePath("Walden.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Walden; or, Life in the Woods. When I wrote the following pages, I lived alone.");
    file.close();
    models.picker.answerWithFile(path);

    // Gathered by the handler below while the import runs. The two flags start true and are
    // combined with &=, so a single moment without the list or the strip leaves them false for
    // good.
    int importingStates = 0;
    bool listAlwaysShown = true;
    bool stripAlwaysShown = true;
    QStringList stages;
    // Looks at the screen on each change the model reports, as a stage can pass too quickly for
    // polling to catch it. The screen is the context object, so the connection ends with it.
    QObject::connect(&models.library, &LibraryProvider::importChanged, screen, [&] {
        // The change that ends the import is reported too; by then the strip may rightly be gone,
        // so it is not counted.
        if (!models.library.isImporting())
            return;
        ++importingStates;
        listAlwaysShown &= harness->isShown("documentList");
        stripAlwaysShown &= harness->isShown("importProgress");
        stages << harness->text("importStageLabel");
    });
    harness->click("importButton");
    // Both conditions are needed: "not importing" also holds before the start, and the third title
    // shows that the new document has reached the list.
    ASSERT_TRUE(waitUntil([&] { return !models.library.isImporting() && titles().size() == 3; }));
    harness->settle();
    EXPECT_GT(importingStates, 1);
    EXPECT_TRUE(listAlwaysShown);
    EXPECT_TRUE(stripAlwaysShown);
    EXPECT_TRUE(stages.contains("Saving to library...")) << stages.join(", ").toStdString();
    EXPECT_FALSE(harness->isShown("importProgress"));
    EXPECT_EQ(body(), "list");
    EXPECT_EQ(titles().first(), "Walden");
    EXPECT_TRUE(shownMessages().isEmpty());
}

// The newest message replaces one still on screen, and the program's internal failure names never
// reach the user.
TEST_F(LibraryScreenTest, TheNewestMessageReplacesTheOldOneAndInternalNamesAreHidden)
{
    models.addDocument("There", FileType::txt, 1);
    show();
    QObject *bar = harness->find("messageBar");
    // Functions written in QML take untyped parameters, which C++ has to pass as QVariant; with
    // other types the call would not find the function.
    QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, "Import failed: Exception: Could not read the file"),
                              Q_ARG(QVariant, "Dismiss"), Q_ARG(QVariant, 0));
    harness->settle(300);
    EXPECT_EQ(harness->text("messageBarText"), "Import failed: Could not read the file");
    // Here the internal name stands at the very start, above it came after "Import failed: ". It
    // has to be removed in both places, with the rest of the text untouched.
    QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, "Exception: Second problem"), Q_ARG(QVariant, "Dismiss"),
                              Q_ARG(QVariant, 0));
    harness->settle(300);
    EXPECT_TRUE(bar->property("visible").toBool());
    EXPECT_EQ(harness->text("messageBarText"), "Second problem");
    // The history holds the cleaned texts, in the order shown, though only the second is still on
    // the bar.
    EXPECT_EQ(shownMessages(), (QStringList { "Import failed: Could not read the file", "Second problem" }));

    // A real failed import: no "Exception:" either.
    const QString path = QDir(models.folders.root()).filePath("notes.xyz");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    models.picker.answerWithFile(path);
    harness->click("importButton");
    ASSERT_TRUE(waitUntil([&] { return shownMessages().size() == 3; }));
    EXPECT_FALSE(shownMessages().last().contains("Exception")) << shownMessages().last().toStdString();
    EXPECT_EQ(harness->text("messageBarText"), shownMessages().last());
}

TEST_F(LibraryScreenTest, TheEmptyLibraryUsesDesktopWording)
{
    show();
    const QString text
        = ScreenHarness::findIn(harness->find("emptyState"), "emptyStateText")->property("text").toString();
    // The comparison respects case, so it looks for "Tap" as an instruction would write it, and
    // words that merely contain "tap" do not matter.
    EXPECT_FALSE(text.contains("Tap")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ctrl+O")) << text.toStdString();
    for (const char *format : { "TXT", "PDF", "DOCX", "EPUB" })
        EXPECT_TRUE(text.contains(format)) << format;
}

// The now-playing bar over the real models and controller: shown only while a document is read,
// naming it and its chunk, with working play/pause and stop, and opening the reader on a click.
TEST(LibraryNowPlayingBarTest, ShowsTheDocumentBeingReadAndDrivesIt)
{
    ReadingModels models;
    const qint64 id = seedDocument(models.repository, { .title = "Moby Dick", .chunks = 3 });
    ScreenHarness harness(&models.settings, &models.library, &models.reader);
    ASSERT_TRUE(harness.isValid());
    ASSERT_TRUE(waitUntil([&] { return !models.library.isLoading(); }));
    harness.settle();
    EXPECT_FALSE(harness.isShown("nowPlayingBar"));

    // Opened and played through the model, with the library still the page on top: the bar has to
    // follow the reader's state even though no reader page was opened.
    await(models.reader.openDocument(id));
    await(models.reader.play());
    // Playback starts asynchronously, so the status is awaited before the bar is looked at.
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));
    harness.settle();
    EXPECT_TRUE(harness.isShown("nowPlayingBar"));
    EXPECT_EQ(harness.text("nowPlayingTitle"), "Moby Dick");
    EXPECT_EQ(harness.text("nowPlayingPosition"), "Chunk 1 of 3");

    // One button for both directions: the first click pauses, the second goes on. Each status is
    // awaited, or the second click could arrive while the first is still being carried out.
    harness.click("nowPlayingPlayPause");
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::paused));
    harness.click("nowPlayingPlayPause");
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::playing));

    ScreenHarness::click(harness.find("nowPlayingBar"));
    harness.settle();
    ASSERT_EQ(harness.top()->objectName(), "readerScreen");
    EXPECT_EQ(harness.top()->property("documentId").toLongLong(), id);
    // Back to the library, whose bar holds the stop button. It must still be there, since visiting
    // the reader page does not end the reading.
    harness.goBack();
    harness.settle();

    harness.click("nowPlayingStop");
    ASSERT_TRUE(models.waitForStatus(PlaybackStatus::idle));
    harness.settle();
    EXPECT_FALSE(harness.isShown("nowPlayingBar"));
    // Checked last, so that it covers the whole course: a broken binding in the bar only leaves a
    // warning and would otherwise go unnoticed.
    EXPECT_TRUE(harness.qmlWarnings().isEmpty()) << harness.qmlWarnings().join('\n').toStdString();
}
